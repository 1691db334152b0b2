// runtime: the shell's async runtime: one io_context on the thread "zorvi-runtime" for pipes and timers, and
// blocking jobs on GLib's worker threads; its owner ends both at exit.
#pragma once
#include <gio/gio.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <thread>

namespace zorvi::shell {

class Runtime {
 public:
  Runtime();
  // stop().
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Runs `work` on a GLib worker thread (work that blocks: network, disk, waits for children), then `then` on
  // the main loop. Call it from the main thread. After stop(), work not begun never runs and no `then` runs;
  // work already running finishes unobserved, as the system call it waits in cannot be interrupted.
  void run_blocking(std::function<void()> work, std::function<void()> then = {});

  // Ends the io_context's handlers and joins its thread, and cancels the blocking jobs. Idempotent.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard_;
  std::thread thread_;
  GCancellable* cancellable_;
};

}  // namespace zorvi::shell
