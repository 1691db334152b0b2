#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "webview_window.hpp"

namespace zorvi::platform {

inline constexpr const char* kWindowStateFile = ".window-state.json";

// What is saved per window label: size, position, maximized, visible,
// decorations, full screen.
struct SavedWindowState {
  int width = 0, height = 0, x = 0, y = 0;
  bool maximized = false, visible = false, decorations = true, fullscreen = false;
};

// Nothing when the file or the label is missing or unreadable.
std::optional<SavedWindowState> load_window_state(const std::filesystem::path& file, const std::string& label);
// Keeps other labels' entries; failures are ignored (the state is a convenience).
void save_window_state(const std::filesystem::path& file, const std::string& label, const SavedWindowState& state);
SavedWindowState capture_window_state(const Window& window, bool decorations);
// Applies size (never below the minimum), position, maximized and full screen
// to options; visibility stays as the options say.
void apply_window_state(WindowOptions& options, const SavedWindowState& state);

}  // namespace zorvi::platform
