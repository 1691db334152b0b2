#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge {
namespace asio = boost::asio;
}  // namespace zorvi::bridge

namespace zorvi::bridge::hosts {

// A byte stream carried by one `ssh -W` child: writes go to its standard
// input, reads come from its standard output. Closing closes the input, then
// kills the child. Usable as a Beast AsyncStream.
class SshPipeConn : public std::enable_shared_from_this<SshPipeConn> {
 public:
  using executor_type = asio::any_io_executor;

  SshPipeConn(asio::any_io_executor ex, zorvi::common::ChildProcess child);
  ~SshPipeConn();

  executor_type get_executor() { return out_.get_executor(); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& t) {
    return out_.async_read_some(b, std::forward<Token>(t));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& t) {
    return in_.async_write_some(b, std::forward<Token>(t));
  }

  // The descriptor the child's output is read from, and a wait until it has
  // some: for moving that output on inside the kernel.
  int output_handle() { return out_.native_handle(); }
  template <class Token>
  auto async_wait_output(Token&& t) {
    return out_.async_wait(asio::posix::stream_descriptor::wait_read, std::forward<Token>(t));
  }

  void close();
  // Bytes the child has written that nobody has read yet.
  std::size_t readable_bytes();
  bool closed() const { return closed_; }
  // As the watcher last saw it (it marks the exit once the child's stderr has
  // ended and the child is reaped): asking the kernel again on every reuse
  // cost two system calls per proxied request.
  bool child_running() const { return !exited_; }

  // Waits for the child to exit, collecting its standard error; calls
  // `on_exit` with the last stderr line (empty when it wrote none).
  asio::awaitable<void> watch(asio::posix::stream_descriptor err, std::function<void(std::string)> on_exit);
  // Completes once `watch` has reported the child's exit, or after `limit`:
  // a child of ours may leave its standard error open behind it.
  asio::awaitable<void> exit_reported(std::chrono::milliseconds limit);

 private:
  zorvi::common::ChildProcess child_;
  asio::posix::stream_descriptor in_;
  asio::posix::stream_descriptor out_;
  bool closed_ = false;
  bool exited_ = false;
  bool exit_reported_ = false;
  std::vector<asio::steady_timer*> exit_waiters_;  // cancelled when the exit is reported
};

// Starts `ssh <args>` with pipes and a watcher task that reports the child's
// last error line. Throws std::system_error when it cannot start.
std::shared_ptr<SshPipeConn> start_ssh_pipe(asio::any_io_executor ex, const std::vector<std::string>& args,
                                            std::function<void(std::string)> on_exit);
// The same for any program `argv`: the tests' stand-in daemons.
std::shared_ptr<SshPipeConn> start_pipe(asio::any_io_executor ex, const std::vector<std::string>& argv,
                                        std::function<void(std::string)> on_exit);

}  // namespace zorvi::bridge::hosts
