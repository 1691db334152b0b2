// Terminal streams: waiting for a stream's tasks and one-off events.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace zorvi::bridge::terminal {

// Something that happens once (a child exited, a task ended); any number of
// tasks may wait for it, with or without a limit. Single-threaded.
class Latch {
 public:
  explicit Latch(boost::asio::any_io_executor ex) : timer_(ex, boost::asio::steady_timer::time_point::max()) {}
  void set() {
    set_ = true;
    timer_.cancel();
  }
  bool is_set() const { return set_; }
  // True once set; false when `deadline` passed first.
  boost::asio::awaitable<bool> wait_until(std::chrono::steady_clock::time_point deadline) {
    while (!set_ && std::chrono::steady_clock::now() < deadline) {
      boost::asio::steady_timer limit(timer_.get_executor(), deadline);
      limit.async_wait([this](boost::system::error_code ec) {
        if (!ec) timer_.cancel();
      });
      boost::system::error_code ec;
      co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    co_return set_;
  }
  boost::asio::awaitable<void> wait() { co_await wait_until(std::chrono::steady_clock::time_point::max()); }

 private:
  bool set_ = false;
  boost::asio::steady_timer timer_;
};

// Wakes every task waiting at the moment notify() is called, like a
// condition variable: a task checks its condition, then waits. Single-threaded.
class Notifier {
 public:
  explicit Notifier(boost::asio::any_io_executor ex) : timer_(ex, boost::asio::steady_timer::time_point::max()) {}
  void notify() { timer_.cancel(); }
  boost::asio::awaitable<void> wait() {
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }

 private:
  boost::asio::steady_timer timer_;
};

// Counts a stream's running tasks so the handler can wait for all of them.
class TaskGroup {
 public:
  explicit TaskGroup(boost::asio::any_io_executor ex) : done_(ex) {}
  // Call before starting a task; the task's completion calls done().
  void add() { ++count_; }
  void done() {
    if (--count_ == 0) done_.set();
  }
  boost::asio::awaitable<void> wait() {
    if (count_ > 0) co_await done_.wait();
  }

 private:
  int count_ = 0;
  Latch done_;
};

}  // namespace zorvi::bridge::terminal
