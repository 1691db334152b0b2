#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace zorvi::shell {

// A value with one holder at a time; waiting holders get it in the order
// they asked. A holder may keep it across long waits (network, disk): only
// the wait for a turn takes the inner mutex.
template <class T>
class FifoLocked {
 public:
  class Guard {
   public:
    explicit Guard(FifoLocked& owner) : owner_(&owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->release();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    FifoLocked* owner_;
  };

  Guard lock() {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(hold, [&] { return serving_ == ticket; });
    return Guard(*this);
  }

 private:
  void release() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0, serving_ = 0;
  T value_{};
};

}  // namespace zorvi::shell
