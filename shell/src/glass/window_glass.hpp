// glass: window glass: the user's choice read from the settings store and
// applied to the main window (a see-through window where a compositor runs).
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {

inline constexpr const char* kWindowGlassKey = "zorvi.windowGlass";
inline constexpr const char* kGlassStyleKey = "zorvi.glassStyle";

struct WindowGlassSettings {
  bool enabled = false;              // "zorvi.windowGlass" holds exactly "on"
  std::optional<std::string> style;  // "zorvi.glassStyle" when it is a string
  bool operator==(const WindowGlassSettings&) const = default;
};

// Glass off when the store is missing or unreadable. Any thread.
WindowGlassSettings read_glass_settings(const std::filesystem::path& data_folder);

// Glass style number for the style: "clear" 1, "regular" 0, else 16 (sidebar).
int liquid_glass_style(const std::optional<std::string>& style);

// Main thread only. Failures go to the shell log.
void apply_window_glass(platform::Window& window, const ShellState& state, bool enabled,
                        const std::optional<std::string>& style);

// Queues apply_window_glass on the main thread; the caller does not wait.
void post_apply_window_glass(platform::Window& window, std::shared_ptr<ShellState> state,
                             WindowGlassSettings settings);

}  // namespace zorvi::shell
