#pragma once
#include "platform/webview_window.hpp"
#include "watchdog/web_content_watch.hpp"

namespace zorvi::shell {

// Starts the web-content watchdog on a detached thread that lives as long
// as the process: every interval it asks the main thread whether `window`
// has the focus and which web process serves it, and kills that process
// when it has grown too large while the window was long out of focus.
void watch_web_content(platform::Window& window, watchdog::WatchLimits limits = {});

}  // namespace zorvi::shell
