#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorvi::common {

// A mutex that coroutines of one event loop hold across waits: a waiting
// locker suspends instead of blocking the thread that would release it.
class AsyncMutex {
 public:
  class Lock {
   public:
    explicit Lock(AsyncMutex* m) : m_(m) {}
    Lock(Lock&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (m_) m_->unlock();
    }

   private:
    AsyncMutex* m_;
  };

  explicit AsyncMutex(boost::asio::any_io_executor ex) : slot_(std::move(ex), 1) {}

  // The one free slot is the lock: a send fills it, the unlock empties it and
  // lets the next waiting send in.
  boost::asio::awaitable<Lock> lock() {
    co_await slot_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
    co_return Lock(this);
  }

 private:
  void unlock() {
    slot_.try_receive([](boost::system::error_code) {});
  }

  boost::asio::experimental::channel<void(boost::system::error_code)> slot_;
};

}  // namespace zorvi::common
