#pragma once
// The page's description of the menu bar: its records, their decoding from
// the command's arguments, the limits they must keep, and the menu bar model
// built around them.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/menu_model.hpp"

namespace zorvi::shell {

// Texts of the standard menus and items, in the order the page sends them.
struct SystemLabels {
  std::string about, services, hide, hide_others, show_all, quit;
  std::string edit, undo, redo, cut, copy, paste, select_all;
  std::string window, minimize, zoom, full_screen;
};

// One item of the page's own.
struct MenuEntry {
  std::string id;
  std::string label;
  std::optional<std::string> accelerator;
};

// One menu of the page's own; an absent item is a separator.
struct MenuSection {
  std::string id;
  std::string title;
  std::vector<std::optional<MenuEntry>> items;
};

struct MenuSpec {
  SystemLabels labels;
  MenuEntry settings;
  std::vector<MenuSection> sections;
};

// A value of the wrong shape: a missing member, a wrong type. The text is
// the reason alone ("missing field `labels`").
struct MenuDecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the argument `spec`. Members it does not know are ignored; a null
// accelerator is none. Throws MenuDecodeError.
MenuSpec decode_menu_spec(const nlohmann::json& spec);

// 1 to 40 ASCII letters or digits: entry and section ids.
bool valid_menu_id(const std::string& id);

// Id of 1 to 40 ASCII letters or digits, label of 1 to 160 bytes,
// accelerator absent or at most 64 bytes.
bool valid_menu_entry(const MenuEntry& entry);

// Checks the whole description before anything is built: the refusal text,
// or nothing when it may be built.
std::optional<std::string> validate_menu_spec(const MenuSpec& spec);

// Application menu, Edit, the page's sections ("view" gains Full Screen),
// then Window. Page items get the id "zorvi." + their own.
platform::MenuBar build_menu_bar(const MenuSpec& spec, const std::string& app_name, const std::string& app_version);

}  // namespace zorvi::shell
