// Terminal streams: the time limit on each WebSocket write, without a timer per message.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace zorvi::bridge::terminal {

// Calls `on_expire` once a write has run for longer than `limit`. One timer
// per stream: it is armed when a write starts after a quiet spell and, under
// steady output, wakes about once per `limit` instead of being set and
// cancelled around every message (each of those is a timerfd update).
class WriteWatchdog {
 public:
  WriteWatchdog(boost::asio::any_io_executor ex, std::chrono::steady_clock::duration limit,
                std::function<void()> on_expire);
  ~WriteWatchdog();
  WriteWatchdog(const WriteWatchdog&) = delete;
  WriteWatchdog& operator=(const WriteWatchdog&) = delete;

  void begin();
  void end();

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, std::chrono::steady_clock::time_point when);
  // Shared with the pending wait, which may run after this object is gone.
  std::shared_ptr<State> state_;
};

}  // namespace zorvi::bridge::terminal
