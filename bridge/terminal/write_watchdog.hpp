// Terminal streams: the time limit on each WebSocket write, without a timer per message.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>

namespace zorvi::bridge::terminal {

// Calls `on_expire` once a write has run for longer than `limit`. One timer
// per stream: it is armed when a write starts after a quiet spell and, under
// steady output, wakes about once per `limit` instead of being set and
// cancelled around every message (each of those is a timerfd update).
// `Timer` is an Asio waitable timer, or a stand-in with its clock for tests.
template <class Timer>
class BasicWriteWatchdog {
 public:
  using Clock = typename Timer::clock_type;

  BasicWriteWatchdog(boost::asio::any_io_executor ex, typename Clock::duration limit, std::function<void()> on_expire)
      : state_(std::make_shared<State>(std::move(ex), limit, std::move(on_expire))) {}
  ~BasicWriteWatchdog() {
    state_->gone = true;
    state_->timer.cancel();
  }
  BasicWriteWatchdog(const BasicWriteWatchdog&) = delete;
  BasicWriteWatchdog& operator=(const BasicWriteWatchdog&) = delete;

  void begin() {
    state_->writing = true;
    state_->started = Clock::now();
    if (!state_->armed) arm(state_, state_->started + state_->limit);
  }
  void end() { state_->writing = false; }

 private:
  // Shared with the pending wait, which may run after the watchdog is gone.
  struct State {
    State(boost::asio::any_io_executor ex, typename Clock::duration limit, std::function<void()> on_expire)
        : timer(std::move(ex)), limit(limit), on_expire(std::move(on_expire)) {}
    Timer timer;
    const typename Clock::duration limit;
    std::function<void()> on_expire;
    typename Clock::time_point started;
    bool writing = false;
    bool armed = false;
    bool gone = false;
  };

  static void arm(const std::shared_ptr<State>& state, typename Clock::time_point when) {
    state->armed = true;
    state->timer.expires_at(when);
    state->timer.async_wait([state](boost::system::error_code) {
      state->armed = false;
      if (state->gone || !state->writing) return;  // quiet: the next write arms it again
      const auto deadline = state->started + state->limit;
      if (Clock::now() >= deadline) {
        state->on_expire();
      } else {
        arm(state, deadline);  // a later write than the one this wait was armed for
      }
    });
  }

  std::shared_ptr<State> state_;
};

extern template class BasicWriteWatchdog<boost::asio::steady_timer>;
using WriteWatchdog = BasicWriteWatchdog<boost::asio::steady_timer>;

}  // namespace zorvi::bridge::terminal
