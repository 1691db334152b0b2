/*
 * Carries a window's geometry and flags from one run to the next. A snapshot is taken from a live
 * window, merged into a JSON file under the window's label, and later read back and fitted into
 * the options for a new window. Loading gives either a complete state or none. Applying one
 * settles the size before the position, because the limits for the position depend on the final
 * size.
 */
#include "platform/window_state.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/json_store.hpp"

namespace zorvi::shell::platform {

std::optional<SavedWindowState> load_window_state(const std::filesystem::path& file, const std::string& label) {
  // at() throws on a missing key and get() on a wrong type, so one bad field discards the whole
  // entry instead of mixing saved values with defaults.
  try {
    auto store = JsonStore::open(file);
    const auto& e = store.entries().at(label);
    SavedWindowState s;
    s.width = e.at("width").get<int>();
    s.height = e.at("height").get<int>();
    s.x = e.at("x").get<int>();
    s.y = e.at("y").get<int>();
    s.maximized = e.at("maximized").get<bool>();
    s.visible = e.at("visible").get<bool>();
    s.decorations = e.at("decorations").get<bool>();
    s.fullscreen = e.at("fullscreen").get<bool>();
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> save_window_state(const std::filesystem::path& file, const std::string& label, const SavedWindowState& s) {
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  try {
    all = JsonStore::open(file).entries();
  } catch (const std::exception&) {
    // a corrupt state file is simply replaced
  }
  all[label] = {{"width", s.width},      {"height", s.height},           {"x", s.x},
                {"y", s.y},              {"maximized", s.maximized},     {"visible", s.visible},
                {"decorations", s.decorations}, {"fullscreen", s.fullscreen}};
  try {
    write_file_atomic(file, all.dump(2));
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

SavedWindowState capture_window_state(const Window& window, bool decorations) {
  SavedWindowState s;
  s.maximized = window.is_maximized();
  s.fullscreen = window.is_fullscreen();
  // A maximized or full-screen window comes back at its normal size when
  // unmaximized, so that is the size kept.
  const bool normal = !s.maximized && !s.fullscreen;
  std::tie(s.width, s.height) = normal ? window.size() : window.normal_size();
  std::tie(s.x, s.y) = normal ? window.position() : window.normal_position();
  s.visible = window.is_visible();
  s.decorations = decorations;
  return s;
}

std::optional<WorkArea> work_area_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // An empty work area counts as none, since clamping to it would shrink the window to its minimum
  // size.
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return WorkArea{area.x, area.y, area.width, area.height};
}

void apply_window_state(WindowOptions& options, const SavedWindowState& s, std::optional<WorkArea> area) {
  int width = s.width, height = s.height;
  if (area) {
    width = std::min(width, area->width);
    height = std::min(height, area->height);
  }
  if (options.max_width) width = std::min(width, *options.max_width);
  if (options.max_height) height = std::min(height, *options.max_height);
  // The minimum is applied last, so it wins over both the maximum and the work area; without one
  // the size is still at least 1.
  options.width = std::max(width, options.min_width.value_or(1));
  options.height = std::max(height, options.min_height.value_or(1));
  options.x = s.x;
  options.y = s.y;
  // With an area at x 0 and 1920 wide, a window 800 wide saved at x 1800 moves to min(1800, 1120)
  // = 1120. If a minimum makes it 2000 wide, the limit is -80 and max() brings it back to 0.
  if (area) {
    // Wholly on the work area where it fits, else from its top left corner.
    options.x = std::max(area->x, std::min(s.x, area->x + area->width - options.width));
    options.y = std::max(area->y, std::min(s.y, area->y + area->height - options.height));
  }
  options.maximized = s.maximized;
  options.fullscreen = s.fullscreen;
}

void apply_window_state(WindowOptions& options, const SavedWindowState& s) {
  // The saved corner selects the monitor; when no work area is found, the position is taken over
  // unchanged.
  apply_window_state(options, s, work_area_at(s.x, s.y));
}

}  // namespace zorvi::shell::platform
