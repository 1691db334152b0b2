#pragma once
#include <functional>
#include <string>

namespace zorvi::platform {

// Hands `target` to the desktop's opener ("xdg-open", found through PATH) as
// one argument, with no shell, stdin and output on /dev/null. Never blocks:
// the opener is reaped by the main loop and a failure (cannot start, non-zero
// exit) is reported through `on_error` there.
void launch_opener(const std::string& target, std::function<void(const std::string& error)> on_error);

}  // namespace zorvi::platform
