#pragma once
#include <mutex>
#include <utility>

namespace zorvi::shell {

// A value behind its own mutex. The lock is held only inside these calls,
// never across a wait or a post to the main thread.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard hold(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard hold(mutex_);
    value_ = std::move(value);
  }
  // Runs `fn` on the value under the lock and returns what it returns.
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard hold(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace zorvi::shell
