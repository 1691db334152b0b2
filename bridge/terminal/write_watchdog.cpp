#include "terminal/write_watchdog.hpp"

namespace zorvi::bridge::terminal {

using Clock = std::chrono::steady_clock;

struct WriteWatchdog::State {
  State(boost::asio::any_io_executor ex, Clock::duration limit, std::function<void()> on_expire)
      : timer(std::move(ex)), limit(limit), on_expire(std::move(on_expire)) {}
  boost::asio::steady_timer timer;
  const Clock::duration limit;
  std::function<void()> on_expire;
  Clock::time_point started;
  bool writing = false;
  bool armed = false;
  bool gone = false;
};

WriteWatchdog::WriteWatchdog(boost::asio::any_io_executor ex, Clock::duration limit, std::function<void()> on_expire)
    : state_(std::make_shared<State>(std::move(ex), limit, std::move(on_expire))) {}

WriteWatchdog::~WriteWatchdog() {
  state_->gone = true;
  state_->timer.cancel();
}

void WriteWatchdog::begin() {
  state_->writing = true;
  state_->started = Clock::now();
  if (!state_->armed) arm(state_, state_->started + state_->limit);
}

void WriteWatchdog::end() { state_->writing = false; }

void WriteWatchdog::arm(const std::shared_ptr<State>& state, Clock::time_point when) {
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

}  // namespace zorvi::bridge::terminal
