#include "terminal/flow_control.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(PtyFlowControlRules, HoldAndResumeThresholds) {
  struct Case {
    bool enabled;
    int64_t sent, acked;
    bool hold, resume;
  } cases[] = {
      {false, 100 << 20, 0, false, false},                 // never acked: never held
      {true, 1 << 20, 0, false, false},                    // exactly 1 MiB: still flows
      {true, (1 << 20) + 1, 0, true, false},               // just over: held
      {true, (1 << 20) + 1, (1 << 20) + 1 - (256 << 10), false, true},
      {true, 10 << 20, (10 << 20) - (256 << 10) - 1, false, false},
      {true, INT64_MAX, 0, true, false},                   // no overflow on huge counts
      {true, 0, INT64_MAX, false, true},                   // acked beyond sent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PtyFlowControl::must_hold(c.enabled, c.sent, c.acked), c.hold) << c.sent << " " << c.acked;
    EXPECT_EQ(PtyFlowControl::may_resume(c.sent, c.acked), c.resume) << c.sent << " " << c.acked;
  }
}

TEST(PtyFlowControl, AckEnablesAndNeverGoesDown) {
  asio::io_context io;
  PtyFlowControl fc(io.get_executor());
  EXPECT_FALSE(fc.enabled());
  fc.ack(500);
  fc.ack(100);
  fc.ack(0);
  EXPECT_TRUE(fc.enabled());
  EXPECT_EQ(fc.acked(), 500);
  fc.ack(900);
  EXPECT_EQ(fc.acked(), 900);
}

// Runs wait() while `during` acts on the clock; returns how long wait took.
struct WaitRun {
  asio::io_context io;
  PtyFlowControl fc{io.get_executor(), 200ms};
  CancelSignal cancel;
  boost::system::error_code result;
  bool done = false;
  std::chrono::steady_clock::duration took{};

  void start() {
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          auto t0 = std::chrono::steady_clock::now();
          result = co_await fc.wait(cancel);
          took = std::chrono::steady_clock::now() - t0;
          done = true;
        },
        asio::detached);
  }
  void after(std::chrono::milliseconds d, std::function<void()> fn) {
    auto t = std::make_shared<asio::steady_timer>(io, d);
    t->async_wait([t, fn](auto) { fn(); });
  }
};

TEST(PtyFlowControl, WaitOutcomes) {
  struct Case {
    const char* name;
    int64_t sent;
    std::function<void(WaitRun&)> act;
    std::chrono::milliseconds min_took, max_took;
    bool aborted;
  } cases[] = {
      {"under the high mark returns at once", 1 << 20, [](WaitRun&) {}, 0ms, 50ms, false},
      {"silent client: fail-safe", 2 << 20, [](WaitRun&) {}, 190ms, 400ms, false},
      {"ack to 256 KiB releases at once", 2 << 20,
       [](WaitRun& r) { r.after(50ms, [&r] { r.fc.ack((2 << 20) - (256 << 10)); }); }, 40ms, 150ms, false},
      {"ack leaving 256 KiB + 1 starts a new wait", 2 << 20,
       [](WaitRun& r) { r.after(100ms, [&r] { r.fc.ack((2 << 20) - (256 << 10) - 1); }); }, 290ms, 500ms, false},
      {"cancel ends the wait with an error", 2 << 20,
       [](WaitRun& r) { r.after(50ms, [&r] { r.cancel.fire(); }); }, 40ms, 150ms, true},
  };
  for (auto& c : cases) {
    WaitRun r;
    r.fc.ack(0);
    r.fc.add_sent(c.sent);
    r.io.poll();
    r.io.restart();
    c.act(r);
    r.start();
    r.io.run_for(2s);
    ASSERT_TRUE(r.done) << c.name;
    EXPECT_EQ(bool(r.result), c.aborted) << c.name;
    EXPECT_GE(r.took, c.min_took) << c.name;
    EXPECT_LE(r.took, c.max_took) << c.name;
  }
}

}  // namespace
}  // namespace zorvi::bridge::terminal
