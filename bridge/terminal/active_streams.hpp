#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <utility>

namespace zorvi::bridge::terminal {

// The streams that are running now, each with a way to stop it, so that a
// shutdown ends their children before it asks ssh masters to exit.
// Single-threaded: the bridge's loop.
class ActiveStreams {
  struct Stops {
    std::function<void()> leave;  // asks the child to end (may be `kill`)
    std::function<void()> kill;   // ends it at once
  };

 public:
  explicit ActiveStreams(boost::asio::any_io_executor ex) : changed_(ex, boost::asio::steady_timer::time_point::max()) {}

  // Keeps one stream listed for as long as it lives.
  class Entry {
   public:
    Entry(ActiveStreams& owner, std::list<Stops>::iterator it) : owner_(&owner), it_(it) {}
    Entry(Entry&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), it_(other.it_) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (!owner_) return;
      owner_->stops_.erase(it_);
      owner_->changed_.cancel();
    }

   private:
    ActiveStreams* owner_;
    std::list<Stops>::iterator it_;
  };

  // `stop` must end the stream's child at once; it may run more than once.
  [[nodiscard]] Entry add(std::function<void()> stop) { return add(stop, stop); }
  // A child that should leave on its own first (a remote multiplexer client
  // that would otherwise stay attached): `leave` asks, `kill` ends it.
  [[nodiscard]] Entry add(std::function<void()> leave, std::function<void()> kill) {
    return Entry(*this, stops_.insert(stops_.end(), Stops{std::move(leave), std::move(kill)}));
  }

  // Asks every child to leave, waits until their streams have ended or
  // `grace` has passed, then kills what is left.
  boost::asio::awaitable<void> stop_all(std::chrono::steady_clock::duration grace) {
    auto copy = stops_;  // a stop may end its stream and so its entry
    for (auto& s : copy) s.leave();
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (!stops_.empty() && std::chrono::steady_clock::now() < deadline) {
      changed_.expires_at(deadline);
      boost::system::error_code ec;
      co_await changed_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    copy = stops_;
    for (auto& s : copy) s.kill();
  }
  bool empty() const { return stops_.empty(); }

 private:
  std::list<Stops> stops_;
  boost::asio::steady_timer changed_;
};

}  // namespace zorvi::bridge::terminal
