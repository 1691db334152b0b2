// watchdog: the web-content watchdog: its decisions, the web process as /proc shows it, and the watch on the
// main window that kills an oversized web process while the window is long out of focus.
#pragma once
#include <glib.h>

#include "platform/webview_window.hpp"
#include "watchdog/web_content_watch.hpp"

namespace zorvi::shell {

// Watches `window` on the main loop for as long as it lives: every interval
// it asks whether the window has the focus and which web process serves it,
// and kills that process when it has grown too large while the window was
// long out of focus.
class WebContentWatchdog {
 public:
  WebContentWatchdog(platform::Window& window, watchdog::WatchLimits limits = {});
  ~WebContentWatchdog();
  WebContentWatchdog(const WebContentWatchdog&) = delete;
  WebContentWatchdog& operator=(const WebContentWatchdog&) = delete;

 private:
  void check();

  platform::Window& window_;
  watchdog::WebContentWatch watch_;
  guint source_ = 0;
};

}  // namespace zorvi::shell
