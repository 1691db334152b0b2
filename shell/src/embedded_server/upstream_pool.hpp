#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace zorvi::shell {

// The daemon connections kept open between relayed requests, so that a
// request need not pay for a connect and a close each time. Bounded; an idle
// connection is closed after a while, and one the daemon has closed or
// written to meanwhile is never handed out. Every connection in it passed
// the daemon's owner check when it was opened. Used on the server's thread
// only.
class UpstreamPool {
 public:
  static constexpr std::size_t kMaxIdle = 32;
  static constexpr std::chrono::seconds kIdleLimit{20};

  // A kept connection that still looks open, the most recently used first.
  std::optional<boost::asio::ip::tcp::socket> take();
  // Keeps a connection whose last answer ended cleanly; the oldest goes
  // when the pool is full.
  void give_back(boost::asio::ip::tcp::socket socket);
  // Closes every kept connection and drops the timer (the server is
  // stopping: both must go while the event loop still exists).
  void clear();
  std::size_t idle() const noexcept { return idle_.size(); }

 private:
  struct Idle {
    boost::asio::ip::tcp::socket socket;
    std::chrono::steady_clock::time_point since;
  };
  void sweep_later();

  std::deque<Idle> idle_;  // oldest first
  std::optional<boost::asio::steady_timer> sweep_;
  bool sweeping_ = false;
};

}  // namespace zorvi::shell
