#pragma once
// The web-content watchdog's decisions, without clocks, threads or
// processes of its own: one check in, at most one action out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorvi::shell::watchdog {

using Clock = std::chrono::steady_clock;

struct WatchLimits {
  std::chrono::milliseconds interval{30'000};  // before each check
  std::uint64_t footprint_limit = std::uint64_t{1536} << 20;  // more than this is too much
  std::chrono::seconds unfocused{120};                        // whole seconds out of focus before a kill
};

enum class Focus { focused, unfocused, unknown };  // unknown: the question failed

struct WatchAction {
  enum Kind { none, kill, report_unreadable } kind = none;
  int pid = 0;
  std::string line;  // for standard error, with its newline
};

class WebContentWatch {
 public:
  explicit WebContentWatch(WatchLimits limits) : limits_(limits) {}

  // One check at `now`. `pid` is asked only while the window is out of focus
  // (nothing: not known in time), `footprint` only for a positive pid
  // (nothing: unreadable).
  WatchAction check(Clock::time_point now, Focus focus, const std::function<std::optional<int>()>& pid,
                    const std::function<std::optional<std::uint64_t>(int)>& footprint);

  std::optional<Clock::time_point> watch_start() const { return watch_start_; }

 private:
  WatchLimits limits_;
  std::optional<Clock::time_point> watch_start_;
  bool footprint_warning_shown_ = false;
};

}  // namespace zorvi::shell::watchdog
