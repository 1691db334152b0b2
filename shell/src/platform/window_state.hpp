#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/webview_window.hpp"

namespace zorvi::shell::platform {

inline constexpr const char* kWindowStateFile = ".window-state.json";

// What is saved per window label: size, position, maximized, visible,
// decorations, full screen.
struct SavedWindowState {
  int width = 0, height = 0, x = 0, y = 0;
  bool maximized = false, visible = false, decorations = true, fullscreen = false;
};

// Nothing when the file or the label is missing or unreadable.
std::optional<SavedWindowState> load_window_state(const std::filesystem::path& file, const std::string& label);
// Keeps other labels' entries. The error text when the file could not be
// written (the caller logs it; the state is a convenience).
std::optional<std::string> save_window_state(const std::filesystem::path& file, const std::string& label, const SavedWindowState& state);
SavedWindowState capture_window_state(const Window& window, bool decorations);

// The part of a monitor that windows may use (without panels and docks).
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};
// The work area of the monitor at that point on the default display;
// nothing without a display.
std::optional<WorkArea> work_area_at(int x, int y);

// Applies size, position, maximized and full screen to options; visibility
// stays as the options say. The size stays within the options' minimum and
// maximum and, when one is given, within the work area, and the position
// keeps the window on it: a saved state is read from a file and may hold
// anything.
void apply_window_state(WindowOptions& options, const SavedWindowState& state, std::optional<WorkArea> area);
// The same with the work area of the monitor where the window was saved.
void apply_window_state(WindowOptions& options, const SavedWindowState& state);

}  // namespace zorvi::shell::platform
