// The per-write time limit of a stream: a stuck write is caught, a long run
// of quick writes is not, and a watchdog that is gone never fires.
#include "terminal/write_watchdog.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <vector>

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

TEST(WriteWatchdog, CatchesOnlyAWriteThatOutlastsTheLimit) {
  struct Case {
    const char* name;
    // Each write's duration, with a short pause between writes.
    std::vector<std::chrono::milliseconds> writes;
    int expired;
  };
  // Generous against the limit: a loaded machine may run a 10 ms sleep late.
  const Case cases[] = {
      {"one stuck write", {900ms}, 1},
      {"quick writes for many times the limit", std::vector<std::chrono::milliseconds>(100, 10ms), 0},
      {"quick writes, then a stuck one", {10ms, 10ms, 10ms, 10ms, 10ms, 10ms, 900ms}, 1},
      {"a write of half the limit", {150ms}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    int expired = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          WriteWatchdog dog(io.get_executor(), 300ms, [&] { ++expired; });
          for (auto d : c.writes) {
            dog.begin();
            co_await sleep_for(d);
            dog.end();
            co_await sleep_for(5ms);
          }
          co_await sleep_for(400ms);  // a quiet spell after the last write fires nothing
        },
        asio::detached);
    io.run();
    EXPECT_EQ(expired, c.expired);
  }
}

TEST(WriteWatchdog, GoneWatchdogNeverFires) {
  asio::io_context io;
  int expired = 0;
  {
    WriteWatchdog dog(io.get_executor(), 10ms, [&] { ++expired; });
    dog.begin();
  }
  asio::steady_timer later(io, 50ms);
  later.async_wait([](boost::system::error_code) {});
  io.run();
  EXPECT_EQ(expired, 0);
}

}  // namespace
}  // namespace zorvi::bridge::terminal
