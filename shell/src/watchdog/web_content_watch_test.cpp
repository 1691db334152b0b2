/*
 * Drives the watch with made-up times, pids and footprints, so no real clock, window or process is
 * involved. The table test replays lists of steps 30 s apart, compares the action and its text
 * after each check, and counts how often the two callbacks were asked. The other test picks its
 * own times to probe the 120 s edge to the millisecond.
 */
#include "watchdog/web_content_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zorvi::shell::watchdog {
namespace {

using Kind = WatchAction::Kind;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The default limit spelled out, 1536 * 1,048,576 bytes, so that a changed default fails the cases
// on either side of the edge.
constexpr std::uint64_t kLimit = 1'610'612'736;

// One check, 30 s after the one before: what the window and process show,
// and what the watchdog must do.
struct Step {
  Focus focus;
  std::optional<int> pid;              // nothing: no answer within the wait
  std::optional<std::uint64_t> bytes;  // nothing: footprint unreadable
  Kind expect = Kind::none;
  std::string line = {};
};

std::vector<Step> repeat(int times, const Step& step) { return std::vector<Step>(times, step); }

// Lets a case read as a sequence of step lists; `a` is a copy, so the shared steps stay unchanged.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Step kFocused2G{Focus::focused, 7, 2 * kGiB};
const Step kAway2G{Focus::unfocused, 7, 2 * kGiB};
// 2 * 2^30 bytes divided by 1,048,576 give the 2048 MB in the line.
const Step kKill2G{Focus::unfocused, 7, 2 * kGiB, Kind::kill,
                   "[webcontent-watchdog] recycling web content pid 7 at 2048 MB\n"};

// The recurring pattern of four quiet checks and a kill comes from the 30 s steps: the first
// out-of-focus check, at 30 s, sets the start, so the one at 150 s is the first with 120 s behind
// it. That kill clears the start, the check at 180 s sets it anew, and the next kill falls at 300
// s, the tenth check.
TEST(WebContentWatch, DecidesByFocusTimeAndFootprint) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"focused at every check: never, whatever the footprint", repeat(12, {Focus::focused, 7, 64 * kGiB})},
      {"2 GiB out of focus: the fifth check kills, the next kill five checks later",
       repeat(4, kAway2G) + std::vector{kKill2G} + repeat(4, kAway2G) + std::vector{kKill2G}},
      {"exactly the limit is left alone", repeat(10, {Focus::unfocused, 7, kLimit})},
      {"one byte over the limit is killed",
       repeat(4, {Focus::unfocused, 7, kLimit + 1}) +
           std::vector<Step>{{Focus::unfocused, 7, kLimit + 1, Kind::kill,
                              "[webcontent-watchdog] recycling web content pid 7 at 1536 MB\n"}}},
      {"one focused check starts the count again",
       repeat(4, kAway2G) + std::vector{kFocused2G} + repeat(4, kAway2G) + std::vector{kKill2G}},
      {"a failed focus question counts as focus", repeat(4, kAway2G) +
                                                      std::vector<Step>{{Focus::unknown, 7, 2 * kGiB}} +
                                                      repeat(4, kAway2G) + std::vector{kKill2G}},
      {"pid time-outs keep the watch start",
       std::vector<Step>{kAway2G} + repeat(3, {Focus::unfocused, std::nullopt, 2 * kGiB}) + std::vector{kKill2G}},
      {"a pid of 0 or below skips the check only",
       std::vector<Step>{kAway2G, {Focus::unfocused, 0, 2 * kGiB}, {Focus::unfocused, -1, 2 * kGiB}, kAway2G, kKill2G}},
      {"an unreadable footprint is reported once, with the first pid",
       std::vector<Step>{{Focus::unfocused, 7, std::nullopt, Kind::report_unreadable,
                          "[webcontent-watchdog] cannot read footprint of pid 7\n"}} +
           repeat(3, {Focus::unfocused, 9, std::nullopt}) + std::vector{kKill2G}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh watch with default limits for each case, so neither a running count nor a warning
    // already given carries over.
    WebContentWatch watch({});
    Clock::time_point now{};
    int asked_pid = 0, asked_footprint = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("check " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      now += std::chrono::seconds(30);
      const WatchAction action = watch.check(
          now, step.focus,
          [&] {
            ++asked_pid;
            return step.pid;
          },
          [&](int pid) {
            ++asked_footprint;
            // The pid holds a value here, because the watch asks for a footprint only after it got
            // a positive pid.
            EXPECT_EQ(pid, *step.pid);
            return step.bytes;
          });
      EXPECT_EQ(action.kind, step.expect);
      EXPECT_EQ(action.line, step.line);
      if (step.expect != Kind::none) {
        EXPECT_EQ(action.pid, *step.pid);
      }
    }
    // A focused window is never asked for its process.
    const auto unfocused =
        std::count_if(c.steps.begin(), c.steps.end(), [](const Step& s) { return s.focus == Focus::unfocused; });
    // An unfocused step asks for the pid exactly once, a focused or unknown one not at all. A
    // missing, zero or negative pid ends the check before the footprint is asked, hence "at most"
    // below.
    EXPECT_EQ(asked_pid, unfocused);
    EXPECT_LE(asked_footprint, asked_pid);
  }
}

TEST(WebContentWatch, OutOfFocusTimeCountsInWholeSeconds) {
  WatchLimits limits;
  WebContentWatch watch(limits);
  auto pid = [] { return std::optional<int>(7); };
  auto big = [](int) { return std::optional<std::uint64_t>(2 * kGiB); };
  const Clock::time_point start{};
  EXPECT_EQ(watch.check(start, Focus::unfocused, pid, big).kind, Kind::none);
  // One millisecond short of the limit: nothing happens, and the start must survive for the next
  // check to kill.
  EXPECT_EQ(watch.check(start + std::chrono::milliseconds(119'999), Focus::unfocused, pid, big).kind, Kind::none);
  EXPECT_EQ(watch.watch_start(), start);
  EXPECT_EQ(watch.check(start + std::chrono::seconds(120), Focus::unfocused, pid, big).kind, Kind::kill);
  // Were the start kept, the very next check would kill again.
  EXPECT_FALSE(watch.watch_start());
}

}  // namespace
}  // namespace zorvi::shell::watchdog
