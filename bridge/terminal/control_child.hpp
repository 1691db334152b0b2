// Terminal streams: the child of a control stream, talking over pipes.
#pragma once
#include <csignal>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "capped_buffer.hpp"
#include "task_group.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::terminal {

// A tmux or herdr control child: its standard input and output are pipes,
// its standard error is kept (the first 4 KiB) for the close reason. The
// owner must co_await finish() before dropping it: the child is then reaped.
class ControlChild {
 public:
  // Starts the program (`options.in/out/err` are set here) without holding
  // up the loop; throws std::system_error when a pipe cannot be made or the
  // start fails.
  static boost::asio::awaitable<std::unique_ptr<ControlChild>> start(zorvi::common::SpawnOptions options);
  ~ControlChild();

  pid_t pid() const { return pid_; }
  boost::asio::posix::stream_descriptor& in() { return in_; }
  boost::asio::posix::stream_descriptor& out() { return out_; }
  // The child has exited and its standard error has been read to the end.
  bool exited() const { return exited_.is_set(); }
  boost::asio::awaitable<bool> wait_exited(std::chrono::steady_clock::duration limit);
  std::string stderr_text() const { return stderr_.str(); }

  // Closes standard input (the child's cue to leave), gives it `grace` to
  // exit, then kills it; returns once it is reaped.
  boost::asio::awaitable<void> finish(std::chrono::steady_clock::duration grace);
  // The child's cue to leave on its own; `finish` still reaps it.
  void close_input() {
    boost::system::error_code ignored;
    in_.close(ignored);
  }
  // Ends the child at once (a shutdown); `finish` still reaps it.
  void kill() { child_.signal(SIGKILL); }

 private:
  explicit ControlChild(boost::asio::any_io_executor ex);
  boost::asio::awaitable<void> watch();

  zorvi::common::ChildProcess child_;
  pid_t pid_ = -1;
  boost::asio::posix::stream_descriptor in_, out_, err_;
  CappedBuffer stderr_{4096};
  Latch exited_;
  TaskGroup watcher_;
};

}  // namespace zorvi::bridge::terminal
