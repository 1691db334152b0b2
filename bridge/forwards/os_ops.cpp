/*
 * Answers questions about the machine by running lsof, ps and tailscale as child processes, and
 * signals processes through pidfds. Each query passes an argument list to capture_stdout, which
 * collects the output and the wait status. The query then checks that status with exited_with
 * before it trusts the output. A program that cannot start, fails or outlives its deadline
 * therefore ends in the query's failure value, not in an exception from the spawn or in half an
 * answer.
 */
#include "forwards/os_ops.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "hosts/ssh_command.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

namespace {

struct Captured {
  std::string out;
  int status = -1;  // wait status; -1 when the program did not start
};

// Runs a program with only its standard output captured (standard error is
// dropped, so warnings cannot be read as records); killed at the deadline.
asio::awaitable<Captured> capture_stdout(Deadline deadline, std::vector<std::string> argv) {
  auto ex = co_await asio::this_coro::executor;
  zorvi::common::SpawnOptions opts;
  opts.argv = std::move(argv);
  opts.out = zorvi::common::Stdio::pipe;
  opts.err = zorvi::common::Stdio::null;
  zorvi::common::ChildProcess child;
  try {
    child = co_await zorvi::common::async_spawn(std::move(opts));
  } catch (const std::exception&) {
    // The default status of -1 fails every exited_with test, so callers need no separate path for
    // a missing program.
    co_return Captured{};
  }
  asio::posix::stream_descriptor out(ex, child.stdout_fd().release());
  asio::steady_timer timer(ex, deadline);
  // Cancelling the timer completes this handler with an error, so the kill happens only on a real
  // expiry.
  timer.async_wait([&](boost::system::error_code ec) {
    if (!ec) child.signal(SIGKILL);
  });
  Captured result;
  char chunk[16384];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await out.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    // Appended before the error check, so bytes delivered along with an error are kept. End of
    // file also arrives as an error and ends the loop.
    result.out.append(chunk, n);
    if (ec) break;
  }
  // The timer is still armed here: a program that closes its output but keeps running is killed at
  // the deadline too.
  result.status = co_await zorvi::common::async_wait_exit(child);
  timer.cancel();
  co_return result;
}

// A child killed by SIGKILL has a status that fails WIFEXITED, so a timeout never counts as an
// exit code.
bool exited_with(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

}  // namespace

asio::awaitable<std::optional<std::vector<ListeningPort>>> list_listening_ports(Deadline deadline) {
  // Named vectors: gcc 12 miscompiles braced lists of literals in coroutine calls.
  std::vector<std::string> argv = {"lsof", "-nP", "-a", "-iTCP", "-sTCP:LISTEN", "-Fpcn"};
  auto r = co_await capture_stdout(deadline, std::move(argv));
  if (exited_with(r.status, 0)) co_return parse_lsof_output(r.out);
  if (exited_with(r.status, 1) && hosts::trim_space(r.out).empty()) co_return std::vector<ListeningPort>{};
  co_return std::nullopt;
}

asio::awaitable<std::string> process_command_line(Deadline deadline, int pid) {
  std::vector<std::string> argv = {"ps", "-p", std::to_string(pid), "-o", "command="};
  auto r = co_await capture_stdout(deadline, std::move(argv));
  if (!exited_with(r.status, 0)) co_return std::string();
  co_return hosts::trim_space(r.out);
}

asio::awaitable<std::optional<std::string>> tailscale_status(Deadline deadline) {
  const char* path = std::getenv("PATH");
  std::string exe = zorvi::common::find_in_path("tailscale", path ? path : "");
  if (exe.empty()) co_return std::nullopt;
  // The earlier limit wins: with 10 s left tailscale gets 5 s, with 3 s left it gets 3 s.
  auto limit = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  std::vector<std::string> argv = {exe, "status", "--json"};
  auto r = co_await capture_stdout(limit, std::move(argv));
  if (!exited_with(r.status, 0)) co_return std::nullopt;
  co_return std::move(r.out);
}

std::optional<ProcessHandle> ProcessHandle::open(long pid) {
  // Checked before the cast to pid_t, which would turn 4294967297 into pid 1.
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return std::nullopt;
  return ProcessHandle(fd);
}

// The source is left with -1, so the descriptor is closed once, by the new owner.
ProcessHandle::ProcessHandle(ProcessHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ProcessHandle::terminate() {
  if (::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) == 0) return "";
  return std::string("terminate process: ") + std::strerror(errno);
}

}  // namespace zorvi::bridge::forwards
