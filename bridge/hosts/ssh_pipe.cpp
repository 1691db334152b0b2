/*
 * Runs a child process and offers its standard input and output as one byte stream. start_pipe
 * launches the child, gives its standard error to a detached `watch` coroutine and returns the
 * connection. `watch` waits for that stream to end, reaps the child, reports its last line and
 * wakes whoever waits in exit_reported. Closing kills the child but leaves the exit flags to
 * `watch`, so closed() and child_running() can both be true for a while.
 */
#include "hosts/ssh_pipe.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>

#include "hosts/ssh_command.hpp"

namespace zorvi::bridge::hosts {

// child_ is declared before the streams and therefore initialised first, which is why they take
// their descriptors from the member and not from the moved-from parameter. Each released
// descriptor then belongs to its stream.
SshPipeConn::SshPipeConn(asio::any_io_executor ex, zorvi::common::ChildProcess child)
    : child_(std::move(child)),
      in_(ex, child_.stdin_fd().release()),
      out_(ex, child_.stdout_fd().release()) {}

SshPipeConn::~SshPipeConn() { close(); }

void SshPipeConn::close() {
  // The destructor closes too, so a second call must do nothing.
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ec;
  in_.close(ec);
  child_.signal(SIGKILL);
  out_.close(ec);
}

std::size_t SshPipeConn::readable_bytes() {
  if (closed_) return 0;
  boost::asio::posix::descriptor_base::bytes_readable command(true);
  boost::system::error_code ec;
  // Asks the kernel how many bytes wait in the pipe. A failed query counts as none.
  out_.io_control(command, ec);
  return ec ? 0 : command.get();
}

asio::awaitable<void> SshPipeConn::watch(asio::posix::stream_descriptor err,
                                         std::function<void(std::string)> on_exit) {
  // Holds the object for as long as the child is watched. Dropping the other references therefore
  // does not run the destructor or end the child; that takes close() or the child's own exit.
  auto self = shared_from_this();
  std::string failed;
  // A failed start is kept instead of thrown, so that the reaping and the report below still take
  // place.
  try {
    co_await child_.async_started();
  } catch (const std::exception& e) {
    failed = e.what();
  }
  std::string buf;
  char chunk[4096];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await err.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    buf.append(chunk, n);
    // With 65,000 bytes held and 4,096 read, the first 3,560 go. The cap bounds memory for a child
    // that keeps writing errors.
    if (buf.size() > 65536) buf.erase(0, buf.size() - 65536);  // only the tail matters
    if (ec) break;
  }
  co_await zorvi::common::async_wait_exit(child_);
  exited_ = true;
  std::string trimmed = trim_space(buf);
  std::string last;
  if (!trimmed.empty()) {
    auto nl = trimmed.rfind('\n');
    last = trim_space(nl == std::string::npos ? trimmed : trimmed.substr(nl + 1));
  }
  // A dead child takes no more input. What it wrote last stays readable: a
  // close-delimited answer ends with exactly those bytes, then end of file.
  boost::system::error_code ignored;
  in_.close(ignored);
  // The child's own words win; the start failure fills in when standard error held no text.
  if (last.empty()) last = std::move(failed);
  // The callback runs before the flag is set and the timers are cancelled, so whoever resumes from
  // exit_reported can rely on its effects. cancel() queues the waiter's resumption instead of
  // running it here, so its erase does not disturb this loop.
  if (on_exit) on_exit(std::move(last));
  exit_reported_ = true;
  for (auto* waiter : exit_waiters_) waiter->cancel();
}

asio::awaitable<void> SshPipeConn::exit_reported(std::chrono::milliseconds limit) {
  if (exit_reported_) co_return;
  auto self = shared_from_this();
  asio::steady_timer give_up(out_.get_executor(), limit);
  // The list holds a bare pointer to a timer in this coroutine's frame, so the entry has to be
  // erased before the frame goes. Expiry and cancellation both end the wait, and the caller is not
  // told which it was.
  exit_waiters_.push_back(&give_up);
  boost::system::error_code ec;
  co_await give_up.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::erase(exit_waiters_, &give_up);
}

std::shared_ptr<SshPipeConn> start_ssh_pipe(asio::any_io_executor ex, const std::vector<std::string>& args,
                                            std::function<void(std::string)> on_exit) {
  std::vector<std::string> argv = {"ssh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return start_pipe(std::move(ex), argv, std::move(on_exit));
}

std::shared_ptr<SshPipeConn> start_pipe(asio::any_io_executor ex, const std::vector<std::string>& argv,
                                        std::function<void(std::string)> on_exit) {
  zorvi::common::SpawnOptions opts;
  opts.argv = argv;
  opts.in = zorvi::common::Stdio::pipe;
  opts.out = zorvi::common::Stdio::pipe;
  opts.err = zorvi::common::Stdio::pipe;
  // Started without waiting for its exec: opening a terminal dials here, and
  // a burst of opens must not hold the loop.
  auto child = zorvi::common::ChildProcess::launch(opts);
  // Standard error is taken out before the child moves into the connection, as the watcher reads
  // it and the connection has no stream for it.
  asio::posix::stream_descriptor err(ex, child.stderr_fd().release());
  auto conn = std::make_shared<SshPipeConn>(ex, std::move(child));
  asio::co_spawn(ex, conn->watch(std::move(err), std::move(on_exit)), asio::detached);
  return conn;
}

}  // namespace zorvi::bridge::hosts
