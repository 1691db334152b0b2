// The per-write time limit of a stream: a stuck write is caught, a long run
// of quick writes is not, and a watchdog that is gone never fires. Time is a
// fake clock the test moves, so the cases are exact and take no real time.
#include "terminal/write_watchdog.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct FakeClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<FakeClock>;
  static constexpr bool is_steady = true;
  static time_point now() { return current; }
  static inline time_point current{};
};

// A timer on the fake clock with Asio's contract: handlers run from the loop,
// a new expiry or cancel() aborts the pending wait, destruction cancels.
class FakeTimer {
 public:
  using clock_type = FakeClock;

  explicit FakeTimer(asio::any_io_executor ex) : ex_(std::move(ex)) { all().push_back(this); }
  ~FakeTimer() {
    cancel();
    std::erase(all(), this);
  }

  void expires_at(FakeClock::time_point at) {
    cancel();
    at_ = at;
  }
  template <class Handler>
  void async_wait(Handler handler) {
    pending_ = std::function<void(boost::system::error_code)>(std::move(handler));
  }
  void cancel() { deliver(asio::error::operation_aborted); }

  // Moves the clock to `until`, firing every wait that falls due on the way in
  // the order of their expiries, each at its own expiry time.
  static void advance(asio::io_context& io, FakeClock::duration by) {
    const auto until = FakeClock::current + by;
    for (;;) {
      FakeTimer* next = nullptr;
      for (FakeTimer* t : all())
        if (t->pending_ && t->at_ <= until && (!next || t->at_ < next->at_)) next = t;
      if (!next) break;
      FakeClock::current = std::max(FakeClock::current, next->at_);
      next->deliver({});
      io.restart();
      io.poll();
    }
    FakeClock::current = until;
  }

 private:
  static std::vector<FakeTimer*>& all() {
    static std::vector<FakeTimer*> timers;
    return timers;
  }
  void deliver(boost::system::error_code ec) {
    if (!pending_) return;
    asio::post(ex_, [h = std::move(*pending_), ec] { h(ec); });
    pending_.reset();
  }

  asio::any_io_executor ex_;
  FakeClock::time_point at_{};
  std::optional<std::function<void(boost::system::error_code)>> pending_;
};

using FakeWatchdog = BasicWriteWatchdog<FakeTimer>;

TEST(WriteWatchdog, CatchesOnlyAWriteThatOutlastsTheLimit) {
  const std::vector<std::chrono::milliseconds> quick(100, 10ms);
  auto then = [&](std::chrono::milliseconds last) {
    auto w = quick;
    w.push_back(last);
    return w;
  };
  struct Case {
    const char* name;
    // Each write's duration, with a 4 ms pause between writes (not a divisor of the limit, so waits wake mid-write).
    std::vector<std::chrono::milliseconds> writes;
    int expired;
  };
  const Case cases[] = {
      {"one stuck write, caught once", {900ms}, 1},
      {"a write just over the limit", {301ms}, 1},
      {"a write just short of the limit", {299ms}, 0},
      {"quick writes for many times the limit", quick, 0},
      {"quick writes, then a stuck one", then(900ms), 1},
      // The wait armed for an earlier write wakes during this one and must
      // measure from this write's own start.
      {"quick writes, then one just short of the limit", then(299ms), 0},
      {"quick writes, then one just over the limit", then(301ms), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    int expired = 0;
    {
      FakeWatchdog dog(io.get_executor(), 300ms, [&] { ++expired; });
      for (auto d : c.writes) {
        dog.begin();
        FakeTimer::advance(io, d);
        dog.end();
        FakeTimer::advance(io, 4ms);
      }
      FakeTimer::advance(io, 1s);  // a quiet spell after the last write fires nothing
    }
    io.restart();
    io.poll();
    EXPECT_EQ(expired, c.expired);
  }
}

TEST(WriteWatchdog, GoneWatchdogNeverFires) {
  asio::io_context io;
  int expired = 0;
  {
    FakeWatchdog dog(io.get_executor(), 10ms, [&] { ++expired; });
    dog.begin();
  }
  FakeTimer::advance(io, 1s);
  io.restart();
  io.poll();
  EXPECT_EQ(expired, 0);
}

TEST(WriteWatchdog, RealTimerCatchesAStuckWrite) {
  asio::io_context io;
  int expired = 0;
  WriteWatchdog dog(io.get_executor(), 1ms, [&] {
    ++expired;
    io.stop();
  });
  dog.begin();
  io.run();  // only the watchdog's wait keeps the loop going
  EXPECT_EQ(expired, 1);
}

}  // namespace
}  // namespace zorvi::bridge::terminal
