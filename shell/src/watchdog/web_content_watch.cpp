/*
 * Decides from one sample of focus, pid and footprint whether to do nothing, report or kill,
 * carrying over between calls when the out-of-focus stretch began and whether the unreadable
 * footprint was already reported.
 */
#include "watchdog/web_content_watch.hpp"

namespace zorvi::shell::watchdog {

WatchAction WebContentWatch::check(Clock::time_point now, Focus focus, const std::function<std::optional<int>()>& pid,
                                   const std::function<std::optional<std::uint64_t>(int)>& footprint) {
  if (focus != Focus::unfocused) {
    watch_start_.reset();
    return {};
  }
  if (!watch_start_) watch_start_ = now;

  // Skipped checks keep the watch start: time out of focus goes on counting.
  const std::optional<int> process = pid();
  if (!process || *process <= 0) return {};
  const std::optional<std::uint64_t> bytes = footprint(*process);
  if (!bytes) {
    if (footprint_warning_shown_) return {};
    footprint_warning_shown_ = true;
    return {WatchAction::report_unreadable, *process,
            "[webcontent-watchdog] cannot read footprint of pid " + std::to_string(*process) + "\n"};
  }
  const auto out_of_focus = std::chrono::duration_cast<std::chrono::seconds>(now - *watch_start_);
  // Both limits count: a footprint equal to its limit is spared, and 119,999 ms truncates to 119
  // s, short of 120.
  if (*bytes <= limits_.footprint_limit || out_of_focus < limits_.unfocused) return {};
  // The count starts afresh, so another kill needs a full new stretch out of focus.
  watch_start_.reset();
  return {WatchAction::kill, *process,
          "[webcontent-watchdog] recycling web content pid " + std::to_string(*process) + " at " +
              std::to_string(*bytes / 1'048'576) + " MB\n"};
}

}  // namespace zorvi::shell::watchdog
