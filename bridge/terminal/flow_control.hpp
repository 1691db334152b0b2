#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>

#include "terminal/cancel_signal.hpp"

namespace zorvi::bridge::terminal {

// Byte-count flow control of one terminal output stream: once the client has
// acknowledged anything, the writer holds output while more than 1 MiB is
// unacknowledged, until at most 256 KiB is, waiting at most `failsafe` per
// acknowledgement so a silent client slows the stream but never stalls it.
// The writer and the client reader share it on one event-loop thread.
class PtyFlowControl {
 public:
  static constexpr int64_t kHighWater = 1 << 20;
  static constexpr int64_t kLowWater = 256 << 10;

  explicit PtyFlowControl(boost::asio::any_io_executor ex,
                          std::chrono::steady_clock::duration failsafe = std::chrono::seconds(5));

  // Pure rules, on signed 64-bit counts.
  static bool must_hold(bool enabled, int64_t sent, int64_t acked) { return enabled && sent - acked > kHighWater; }
  static bool may_resume(int64_t sent, int64_t acked) { return sent - acked <= kLowWater; }

  void ack(int64_t bytes);
  void add_sent(int64_t n) { sent_ += n; }
  // Returns when output may be sent; operation_aborted when `cancel` fired.
  boost::asio::awaitable<boost::system::error_code> wait(CancelSignal& cancel);

  // Held back only once the client has acknowledged anything.
  bool enabled() const { return enabled_; }
  int64_t sent() const { return sent_; }
  int64_t acked() const { return acked_; }
  const std::chrono::steady_clock::duration failsafe;

 private:
  bool enabled_ = false;
  int64_t sent_ = 0;
  int64_t acked_ = 0;
  // The capacity-1 wake-up: a pending flag, or the timer a writer sleeps on.
  bool ack_pending_ = false;
  bool waiting_ = false;
  bool cancelled_ = false;
  CancelSignal* bound_ = nullptr;  // must outlive this object
  boost::asio::steady_timer timer_;
};

}  // namespace zorvi::bridge::terminal
