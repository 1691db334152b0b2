/*
 * Slows a terminal's writer to the pace of its client by comparing bytes sent with bytes
 * acknowledged. wait() sleeps on a timer, and ack() either cancels that timer or leaves a flag
 * when nobody sleeps. After each wake the counts are checked again, since an ack alone does not
 * prove enough was taken.
 */
#include "terminal/flow_control.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;

PtyFlowControl::PtyFlowControl(asio::any_io_executor ex, std::chrono::steady_clock::duration fs)
    : failsafe(fs), timer_(std::move(ex)) {}

void PtyFlowControl::ack(int64_t bytes) {
  enabled_ = true;
  acked_ = std::max(acked_, bytes);  // a late, smaller count says nothing new
  if (waiting_) {
    timer_.cancel();
  } else {
    ack_pending_ = true;
  }
}

asio::awaitable<boost::system::error_code> PtyFlowControl::wait(CancelSignal& cancel) {
  if (cancel.fired()) co_return asio::error::operation_aborted;
  if (!must_hold(enabled_, sent_, acked_)) co_return boost::system::error_code{};
  // Registers the handler once per signal, however many batches call wait() with it.
  if (bound_ != &cancel) {
    bound_ = &cancel;
    cancel.on_fire([this] {
      cancelled_ = true;
      timer_.cancel();
    });
  }
  while (!may_resume(sent_, acked_)) {
    if (ack_pending_) {
      ack_pending_ = false;
      continue;
    }
    timer_.expires_after(failsafe);
    waiting_ = true;
    boost::system::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    waiting_ = false;
    if (cancelled_) co_return asio::error::operation_aborted;
    // A cancelled timer sets ec, so an ack loops back to the check.
    if (!ec) break;  // the fail-safe passed: one more batch goes out
  }
  co_return boost::system::error_code{};
}

}  // namespace zorvi::bridge::terminal
