#pragma once
#include <chrono>
#include <deque>

namespace zorvi::shell::platform {

// How many times a page may be reloaded after its web process ended: at
// most `max` within any `window` of time.
class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReloadBudget(int max = 3, Clock::duration window = std::chrono::minutes(1)) : max_(max), window_(window) {}

  // True (and counted) when one more reload fits at `now`.
  bool take(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (static_cast<int>(recent_.size()) >= max_) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  int max_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace zorvi::shell::platform
