#pragma once
#include <optional>
#include <string>

namespace zorvi::shell::commands {

enum class TitlebarAction { none, minimize, zoom };

// The desktop's title-bar double-click preference ("gtk-titlebar-double-click"):
// "none" does nothing, "minimize" minimizes, anything else (or no
// preference) toggles maximized. Exact, case-sensitive.
TitlebarAction titlebar_double_click_action(const std::optional<std::string>& preference);

}  // namespace zorvi::shell::commands
