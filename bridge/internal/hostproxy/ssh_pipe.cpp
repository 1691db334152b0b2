/*
 * Runs ssh with its stdin and stdout as a byte connection. startSSHPipe spawns it and starts
 * watch, which drains stderr, reaps the child, closes the connection and passes the last stderr
 * line to onExit. watch holds a reference until then, so dropping the pointer does not stop ssh;
 * Close does.
 */
#include "ssh_pipe.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>

#include "ssh_command.hpp"

namespace hostproxy {

sshPipeConn::sshPipeConn(asio::any_io_executor ex, zorvi::ChildProcess child)
    : child_(std::move(child)), in_(ex, child_.stdin_fd().release()), out_(ex, child_.stdout_fd().release()) {}

sshPipeConn::~sshPipeConn() { Close(); }

void sshPipeConn::Close() {
  // Runs from watch and again from the destructor; only the first call acts.
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ec;
  in_.close(ec);
  child_.signal(SIGKILL);
  out_.close(ec);
}

asio::awaitable<void> sshPipeConn::watch(asio::posix::stream_descriptor err,
                                         std::function<void(std::string)> onExit) {
  auto self = shared_from_this();
  std::string buf;
  char chunk[4096];
  // Reading on to end of file keeps ssh from blocking on a full stderr pipe.
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await err.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    buf.append(chunk, n);
    if (buf.size() > 65536) buf.erase(0, buf.size() - 65536);  // only the tail matters
    if (ec) break;
  }
  co_await zorvi::async_wait_exit(child_);
  exited_ = true;
  std::string trimmed = trimSpace(buf);
  // For "a\nfatal\n" the trim drops the final newline, so last becomes "fatal"; with no output it
  // stays empty.
  std::string last;
  if (!trimmed.empty()) {
    auto nl = trimmed.rfind('\n');
    last = trimSpace(nl == std::string::npos ? trimmed : trimmed.substr(nl + 1));
  }
  // A dead child cannot carry bytes any more; make pending reads fail fast.
  Close();
  if (onExit) onExit(std::move(last));
}

std::shared_ptr<sshPipeConn> startSSHPipe(asio::any_io_executor ex, const std::vector<std::string>& args,
                                          std::function<void(std::string)> onExit) {
  zorvi::SpawnOptions opts;
  opts.argv = {"ssh"};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.in = zorvi::Stdio::pipe;
  opts.out = zorvi::Stdio::pipe;
  opts.err = zorvi::Stdio::pipe;
  auto child = zorvi::ChildProcess::spawn(opts);
  // Taken before the child is moved into the connection.
  asio::posix::stream_descriptor err(ex, child.stderr_fd().release());
  auto conn = std::make_shared<sshPipeConn>(ex, std::move(child));
  asio::co_spawn(ex, conn->watch(std::move(err), std::move(onExit)), asio::detached);
  return conn;
}

}  // namespace hostproxy
