/*
 * Builds the ssh command line for a target and runs programs to completion under a deadline.
 * run_ssh turns a target into arguments through ssh_args and hands them to run_collect, which
 * spawns the child, drains its output, reaps it and reports both text and failure as a RunResult.
 * ssh_failure_detail then reduces such a result to one line for display.
 */
#include "hosts/ssh_command.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <filesystem>

#include "hosts/ssh_target.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::hosts {

namespace asio = boost::asio;

// Text of nothing but whitespace has no first character to keep and gives an empty string. For "
// a b\n" the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters remain and the
// inner space survives.
std::string trim_space(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> ssh_args(const std::string& target, const std::string& control_dir,
                                  const std::vector<std::string>& extra, std::string_view control_persist) {
  // The split does not refuse a bad port, and its `ok` is not looked at here, so the target should
  // have passed parse_ssh_target first. A "#daemon_port" is dropped: it reaches ssh just when the
  // caller puts it in `extra`.
  auto split = split_ssh_target(target);
  std::vector<std::string> args = {"-o", "BatchMode=yes",        "-o", "ServerAliveInterval=30",
                                   "-o", "ServerAliveCountMax=3", "-o", "ConnectTimeout=10"};
  if (!split.port.empty()) {
    args.push_back("-p");
    args.push_back(split.port);
  }
  // An empty folder means no connection sharing. ssh replaces %C with a hash of the connection's
  // parameters, so each distinct destination gets its own socket, with a name of fixed length.
  if (!control_dir.empty()) {
    args.insert(args.end(), {"-o", "ControlMaster=auto", "-o",
                             "ControlPath=" + (std::filesystem::path(control_dir) / "%C").string(), "-o",
                             "ControlPersist=" + std::string(control_persist)});
  }
  // `extra` holds options and so has to precede "--". After that mark ssh reads no more options,
  // which keeps a user part beginning with "-" from being taken for one.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  args.push_back(split.destination);
  return args;
}

asio::awaitable<RunResult> run_collect(std::chrono::steady_clock::time_point deadline, zorvi::common::SpawnOptions opts) {
  auto ex = co_await asio::this_coro::executor;
  opts.out = zorvi::common::Stdio::pipe;
  opts.err_to_out = true;
  zorvi::common::ChildProcess child;
  try {
    child = co_await zorvi::common::async_spawn(std::move(opts));
  } catch (const std::exception& e) {
    co_return RunResult{"", e.what()};
  }
  // release() gives the descriptor to the stream, which closes it from here on.
  asio::posix::stream_descriptor out(ex, child.stdout_fd().release());
  asio::steady_timer timer(ex, deadline);
  // A cancelled wait arrives with an error code, so the kill happens on a real expiry alone.
  // Killing the child closes its end of the pipe, which lets the read loop below come to an end.
  timer.async_wait([&](boost::system::error_code ec) {
    if (!ec) child.signal(SIGKILL);
  });
  std::string buf;
  char chunk[4096];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await out.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    // End of file is reported as an error with n at 0, so appending before the check adds nothing.
    buf.append(chunk, n);
    if (ec) break;
  }
  // Output is drained before the wait, since a child blocked on a full pipe would never exit. The
  // timer stays armed meanwhile: a child that closed its output but runs on is still killed at the
  // deadline.
  int status = co_await zorvi::common::async_wait_exit(child);
  timer.cancel();
  RunResult result{trim_space(buf), ""};
  // Death by signal, as after the deadline, is not a normal exit and so counts as a failure. The
  // output collected so far is returned along with the error.
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result.error = zorvi::common::describe_wait_status(status);
  co_return result;
}

asio::awaitable<RunResult> run_ssh(std::chrono::steady_clock::time_point deadline, const std::string& target,
                                   const std::string& control_dir, const std::vector<std::string>& extra,
                                   std::string_view control_persist) {
  zorvi::common::SpawnOptions opts;
  opts.argv = {"ssh"};
  auto args = ssh_args(target, control_dir, extra, control_persist);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  co_return co_await run_collect(deadline, std::move(opts));
}

// Expects output already trimmed, as run_collect returns it: with a newline at the end, the "last
// line" would be the empty text after it.
std::string ssh_failure_detail(const std::string& output, const std::string& error) {
  if (output.empty()) return error;
  auto nl = output.rfind('\n');
  return trim_space(nl == std::string::npos ? output : output.substr(nl + 1));
}

}  // namespace zorvi::bridge::hosts
