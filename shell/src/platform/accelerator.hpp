#pragma once
#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <string_view>

namespace zorvi::shell::platform {

// A menu item's shortcut as GTK matches it.
struct Accelerator {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Turns a shortcut written as modifier names and one key joined by "+"
// ("CmdOrCtrl+Shift+T", "Alt+F4", "CmdOrCtrl+=") into GTK's accelerator
// syntax ("<Control><Shift>t"). Names are case-insensitive; "CmdOrCtrl" is
// Control here. Nothing when the text is not such a shortcut.
std::optional<std::string> translate_accelerator(std::string_view text);

// The translated shortcut, parsed by GTK; nothing when either step fails.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace zorvi::shell::platform
