#pragma once
#include <optional>
#include <string>

namespace zorvi::shell::platform {

// The desktop's "gtk-titlebar-double-click" setting ("toggle-maximize",
// "minimize", "none", ...); nothing when GTK has no settings. Main thread.
std::optional<std::string> titlebar_double_click_preference();

}  // namespace zorvi::shell::platform
