#include "window_state.hpp"

#include <algorithm>

#include "json_store.hpp"

namespace zorvi::platform {

std::optional<SavedWindowState> load_window_state(const std::filesystem::path& file, const std::string& label) {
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

void save_window_state(const std::filesystem::path& file, const std::string& label, const SavedWindowState& s) {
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
  } catch (const std::exception&) {
  }
}

SavedWindowState capture_window_state(const Window& window, bool decorations) {
  SavedWindowState s;
  std::tie(s.width, s.height) = window.size();
  std::tie(s.x, s.y) = window.position();
  s.maximized = window.is_maximized();
  s.fullscreen = window.is_fullscreen();
  s.visible = window.is_visible();
  s.decorations = decorations;
  return s;
}

void apply_window_state(WindowOptions& options, const SavedWindowState& s) {
  options.width = std::max(s.width, options.min_width.value_or(1));
  options.height = std::max(s.height, options.min_height.value_or(1));
  options.x = s.x;
  options.y = s.y;
  options.maximized = s.maximized;
  options.fullscreen = s.fullscreen;
}

}  // namespace zorvi::platform
