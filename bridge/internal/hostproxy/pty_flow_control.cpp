/*
 * Holds back terminal output while the client's acknowledgements lag behind what was sent. ack
 * raises the counter and wakes a waiting sender; wait sleeps until enough is acknowledged, the
 * fail-safe passes or the signal fires.
 */
#include "pty_flow_control.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace hostproxy {

namespace asio = boost::asio;

ptyFlowControl::ptyFlowControl(asio::any_io_executor ex, std::chrono::steady_clock::duration fs)
    : failsafe(fs), timer_(std::move(ex)) {}

std::unique_ptr<ptyFlowControl> newPTYFlowControl(asio::any_io_executor ex) {
  return std::make_unique<ptyFlowControl>(std::move(ex));
}

void ptyFlowControl::ack(int64_t bytes) {
  enabled.store(true);
  int64_t cur = acked.load();
  // Counts are running totals, so the larger one stays and a late, smaller ack changes nothing.
  while (bytes > cur && !acked.compare_exchange_weak(cur, bytes)) {
  }
  if (waiting_) {
    timer_.cancel();
  } else {
    ackPending_ = true;
  }
}

asio::awaitable<boost::system::error_code> ptyFlowControl::wait(CancelSignal& cancel) {
  if (cancel.fired()) co_return asio::error::operation_aborted;
  if (!mustHold(enabled.load(), sent.load(), acked.load())) co_return boost::system::error_code{};
  // Repeated waits on one signal register the callback once.
  if (bound_ != &cancel) {
    bound_ = &cancel;
    cancel.onFire([this] {
      cancelled_ = true;
      timer_.cancel();
    });
  }
  while (!mayResume(sent.load(), acked.load())) {
    if (ackPending_) {
      ackPending_ = false;
      continue;
    }
    timer_.expires_after(failsafe);
    waiting_ = true;
    boost::system::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    waiting_ = false;
    if (cancelled_) co_return asio::error::operation_aborted;
    // A cancelled timer sets ec, so an ack leads back to the loop's test.
    if (!ec) break;  // the fail-safe passed: one more batch goes out
  }
  co_return boost::system::error_code{};
}

}  // namespace hostproxy
