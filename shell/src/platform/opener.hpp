#pragma once
#include <functional>
#include <optional>
#include <string>

namespace zorvi::shell::platform {

// Hands `target` to the desktop's opener ("xdg-open", found through PATH) as
// one argument, with no shell, stdin and output on /dev/null. Never blocks:
// the opener is reaped by the main loop and a failure (cannot start, non-zero
// exit) is reported through `on_error` there.
void launch_opener(const std::string& target, std::function<void(const std::string& error)> on_error);

}  // namespace zorvi::shell::platform

namespace zorvi::shell::platform {

// Shows `item`'s folder with the item selected in the file manager (the
// desktop's FileManager1 service on the session bus), falling back to
// opening the folder with the desktop's opener. The item itself is never
// opened or run. `done` gets nothing or an error text, on the main thread.
void reveal_item(const std::string& item, std::function<void(std::optional<std::string> error)> done);

}  // namespace zorvi::shell::platform
