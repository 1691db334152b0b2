#pragma once
#include <functional>
#include <vector>

namespace zorvi::bridge::terminal {

// One stream's end: fired once, it runs every registered canceller so each
// task's pending wait ends. Single-threaded (the stream's executor).
class CancelSignal {
 public:
  bool fired() const { return fired_; }
  // Runs at once when already fired.
  void on_fire(std::function<void()> fn) {
    if (fired_) {
      fn();
      return;
    }
    handlers_.push_back(std::move(fn));
  }
  void fire() {
    if (fired_) return;
    fired_ = true;
    auto hs = std::move(handlers_);
    for (auto& h : hs) h();
  }

 private:
  bool fired_ = false;
  std::vector<std::function<void()>> handlers_;
};

}  // namespace zorvi::bridge::terminal
