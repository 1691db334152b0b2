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

// One wait() on a loop the test turns by hand, so what releases the writer is
// shown by the order of events rather than by how long anything took.
struct WaitRun {
  explicit WaitRun(std::chrono::steady_clock::duration failsafe) : fc(io.get_executor(), failsafe) {}

  asio::io_context io;
  PtyFlowControl fc;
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
  // Runs what is ready now; a wait sleeping on the fail-safe stays asleep.
  void turn() {
    io.restart();
    io.poll();
  }
};

// Far beyond any test's run: a wait that ends did not end by the fail-safe.
constexpr auto kNever = std::chrono::hours(1);

TEST(PtyFlowControl, WaitOutcomes) {
  struct Case {
    const char* name;
    int64_t sent;
    // Acts while the writer waits; each ack or cancel is followed by a turn of the loop.
    std::function<void(WaitRun&)> act;
    bool held, aborted;
  } cases[] = {
      {"under the high mark returns at once", 1 << 20, [](WaitRun&) {}, false, false},
      {"ack to 256 KiB releases", 2 << 20, [](WaitRun& r) { r.fc.ack((2 << 20) - (256 << 10)); }, true, false},
      {"ack leaving 256 KiB + 1 starts a new wait", 2 << 20,
       [](WaitRun& r) {
         r.fc.ack((2 << 20) - (256 << 10) - 1);
         r.turn();
         EXPECT_FALSE(r.done) << "released with more than 256 KiB unacknowledged";
         r.fc.ack((2 << 20) - (256 << 10));
       },
       true, false},
      {"cancel ends the wait with an error", 2 << 20, [](WaitRun& r) { r.cancel.fire(); }, true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaitRun r(kNever);
    r.fc.ack(0);
    r.fc.add_sent(c.sent);
    r.start();
    r.turn();
    EXPECT_EQ(r.done, !c.held);
    c.act(r);
    r.turn();
    ASSERT_TRUE(r.done);
    EXPECT_EQ(bool(r.result), c.aborted);
  }
}

TEST(PtyFlowControl, SilentClientIsWaitedForAtMostTheFailsafe) {
  WaitRun r(50ms);
  r.fc.ack(0);
  r.fc.add_sent(2 << 20);
  r.start();
  r.turn();
  EXPECT_FALSE(r.done);
  r.io.restart();
  r.io.run();  // nothing but the fail-safe can end it
  ASSERT_TRUE(r.done);
  EXPECT_FALSE(r.result);
  EXPECT_GE(r.took, 50ms);
}

}  // namespace
}  // namespace zorvi::bridge::terminal
