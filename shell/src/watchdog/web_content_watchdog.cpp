/*
 * Runs the watch from a repeating GLib timer: each tick samples the window's focus and web
 * process, prints the line that comes back and carries out a kill.
 */
#include "watchdog/web_content_watchdog.hpp"

#include <algorithm>
#include <cstdio>

#include "watchdog/web_process.hpp"

namespace zorvi::shell {

WebContentWatchdog::WebContentWatchdog(platform::Window& window, watchdog::WatchLimits limits)
    : window_(window), watch_(limits) {
  // At least 1 ms, since a negative interval would turn into a huge unsigned one.
  const auto interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(limits.interval.count(), 1));
  source_ = g_timeout_add(
      interval,
      [](gpointer self) -> gboolean {
        static_cast<WebContentWatchdog*>(self)->check();
        return G_SOURCE_CONTINUE;
      },
      this);
}

// The timer holds a bare pointer to this object, so it must not outlive it.
WebContentWatchdog::~WebContentWatchdog() { g_source_remove(source_); }

void WebContentWatchdog::check() {
  const auto focus = gtk_window_is_active(window_.gtk_window()) ? watchdog::Focus::focused : watchdog::Focus::unfocused;
  const auto action = watch_.check(
      watchdog::Clock::now(), focus, [this] { return window_.web_process_pid(); },
      [](int pid) { return watchdog::read_footprint(pid); });
  if (action.kind == watchdog::WatchAction::none) return;
  std::fputs(action.line.c_str(), stderr);
  std::fflush(stderr);
  if (action.kind != watchdog::WatchAction::kill) return;
  // The window is told the pid before the signal goes out, and told nothing is being recycled if
  // none was sent.
  window_.recycling_web_process(action.pid);
  if (!watchdog::kill_own_child(action.pid)) window_.recycling_web_process(std::nullopt);
}

}  // namespace zorvi::shell
