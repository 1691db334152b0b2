#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zorvi::shell::platform {

// Items whose behaviour belongs to the desktop rather than to the page.
enum class StandardAction {
  about, services, hide, hide_others, show_all, quit,
  undo, redo, cut, copy, paste, select_all,
  minimize, zoom, fullscreen,
};

// One entry of a menu: a separator, a standard item, or a plain item whose
// choice is reported by id.
struct MenuItem {
  enum class Kind { plain, separator, standard };
  Kind kind = Kind::plain;
  std::string id;    // plain items only
  std::string text;
  StandardAction action = StandardAction::about;  // standard items only
  std::string accelerator;  // plain items: as the page wrote it; empty for none
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

// A whole menu bar, replaced as one.
struct MenuBar {
  std::string app_name;  // shown by About
  std::string app_version;
  std::vector<Submenu> menus;
};

inline MenuItem separator_item() { return {MenuItem::Kind::separator, {}, {}, StandardAction::about, {}}; }
inline MenuItem standard_item(StandardAction action, std::string text) {
  return {MenuItem::Kind::standard, {}, std::move(text), action, {}};
}
inline MenuItem plain_item(std::string id, std::string text, std::string accelerator) {
  return {MenuItem::Kind::plain, std::move(id), std::move(text), StandardAction::about, std::move(accelerator)};
}

}  // namespace zorvi::shell::platform
