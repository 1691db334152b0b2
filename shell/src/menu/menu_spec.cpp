/*
 * Turns the page's JSON into a menu bar model in three steps that must run in order: decoding,
 * validation, building. Decoding checks only shape and throws at the first mismatch; validation
 * checks sizes and characters and returns a refusal text; building checks nothing and relies on
 * both. One table of label names and member pointers drives both the decoding and the validation
 * of the system labels. The functions keep no state between calls.
 */
#include "menu/menu_spec.hpp"

#include <array>
#include <utility>

namespace zorvi::shell {
namespace {

using nlohmann::json;
using platform::MenuItem;
using platform::StandardAction;

// Lengths are compared with std::string::size(), so they count bytes, not characters: in UTF-8 an
// "é" uses two of the 160.
constexpr std::size_t kMaxLabelBytes = 160;
constexpr std::size_t kMaxIdBytes = 40;
constexpr std::size_t kMaxAcceleratorBytes = 64;
constexpr std::size_t kMaxSections = 4;
constexpr std::size_t kMaxSectionItems = 32;
// menu_action_script strips this same prefix from chosen ids using its own constant, so the two
// must stay equal or page choices are dropped.
constexpr const char* kItemIdPrefix = "zorvi.";

const char* type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    // Signed, unsigned and floating-point values have separate type tags in the library and share
    // this wording.
    default: return "a number";
  }
}

[[noreturn]] void wrong_type(const json& value, const char* expected) {
  throw MenuDecodeError(std::string("invalid type: ") + type_name(value) + ", expected " + expected);
}

// Returns the argument itself, not a copy, so the checks can be nested inside expressions. The
// reference is good only while the caller's JSON lives.
const json& object(const json& value, const char* what) {
  if (!value.is_object()) wrong_type(value, what);
  return value;
}

// Uses find because operator[] on a const json must not be given a missing key. A member that is
// present but null passes here and is left to the type check that follows.
const json& member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw MenuDecodeError(std::string("missing field `") + name + "`");
  return *it;
}

std::string text(const json& value) {
  if (!value.is_string()) wrong_type(value, "a string");
  return value.get<std::string>();
}

const json& array(const json& value) {
  if (!value.is_array()) wrong_type(value, "a sequence");
  return value;
}

MenuEntry decode_entry(const json& value) {
  const json& o = object(value, "struct MenuEntry");
  // Braced initializers are evaluated left to right, so an entry lacking both members is reported
  // for `id`, not `label`.
  MenuEntry entry{text(member(o, "id")), text(member(o, "label")), std::nullopt};
  // An absent member and a null both leave the accelerator unset. An empty string is kept as a
  // value, though page_item later gives the same result for it as for none.
  if (auto it = o.find("accelerator"); it != o.end() && !it->is_null()) entry.accelerator = text(*it);
  return entry;
}

MenuSection decode_section(const json& value) {
  const json& o = object(value, "struct MenuSection");
  MenuSection section{text(member(o, "id")), text(member(o, "title")), {}};
  // Only null means a separator. Another non-object, such as the string "sep", reaches
  // decode_entry and is refused as a wrong type.
  for (const json& item : array(member(o, "items")))
    section.items.push_back(item.is_null() ? std::nullopt : std::optional(decode_entry(item)));
  return section;
}

// The 17 labels, each with its member name.
std::array<std::pair<const char*, std::string SystemLabels::*>, 17> label_members() {
  // The JSON names are camelCase and some differ from the members, as with "hideOthers" and
  // hide_others. A label added to SystemLabels needs a row here as well, or it is neither read nor
  // checked.
  return {{{"about", &SystemLabels::about},         {"services", &SystemLabels::services},
           {"hide", &SystemLabels::hide},           {"hideOthers", &SystemLabels::hide_others},
           {"showAll", &SystemLabels::show_all},    {"quit", &SystemLabels::quit},
           {"edit", &SystemLabels::edit},           {"undo", &SystemLabels::undo},
           {"redo", &SystemLabels::redo},           {"cut", &SystemLabels::cut},
           {"copy", &SystemLabels::copy},           {"paste", &SystemLabels::paste},
           {"selectAll", &SystemLabels::select_all}, {"window", &SystemLabels::window},
           {"minimize", &SystemLabels::minimize},   {"zoom", &SystemLabels::zoom},
           {"fullScreen", &SystemLabels::full_screen}}};
}

bool valid_label(const std::string& label) { return !label.empty() && label.size() <= kMaxLabelBytes; }

MenuItem page_item(const MenuEntry& entry) {
  return platform::plain_item(kItemIdPrefix + entry.id, entry.label, entry.accelerator.value_or(""));
}

}  // namespace

MenuSpec decode_menu_spec(const nlohmann::json& value) {
  const json& o = object(value, "struct MenuSpec");
  MenuSpec spec;
  const json& labels = object(member(o, "labels"), "struct SystemLabels");
  // The decoding order decides which error is reported when several apply: labels in table order,
  // then settings, then sections.
  for (const auto& [name, field] : label_members()) spec.labels.*field = text(member(labels, name));
  spec.settings = decode_entry(member(o, "settings"));
  for (const json& section : array(member(o, "sections"))) spec.sections.push_back(decode_section(section));
  return spec;
}

bool valid_menu_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  // Explicit ranges keep the test independent of the locale, unlike isalnum. Bytes of a multi-byte
  // UTF-8 character lie above 127 and fail.
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool valid_menu_entry(const MenuEntry& entry) {
  return valid_menu_id(entry.id) && valid_label(entry.label) &&
         (!entry.accelerator || entry.accelerator->size() <= kMaxAcceleratorBytes);
}

std::optional<std::string> validate_menu_spec(const MenuSpec& spec) {
  for (const auto& [name, field] : label_members())
    if (!valid_label(spec.labels.*field)) return "Invalid menu labels";
  // A bad settings entry shares the labels' refusal text, even when its id or accelerator is at
  // fault.
  if (!valid_menu_entry(spec.settings)) return "Invalid menu labels";
  // The count is checked before the contents, so five sections with one broken are reported as too
  // many.
  if (spec.sections.size() > kMaxSections) return "Too many menu sections";
  for (const auto& section : spec.sections) {
    bool ok = valid_menu_id(section.id) && valid_label(section.title) && section.items.size() <= kMaxSectionItems;
    // Separators have nothing to check but do count towards the 32 items. Once ok is false it
    // stays false, and the short circuit skips the remaining entry checks.
    for (const auto& item : section.items) ok = ok && (!item || valid_menu_entry(*item));
    if (!ok) return "Invalid menu section";
  }
  return std::nullopt;
}

platform::MenuBar build_menu_bar(const MenuSpec& spec, const std::string& app_name, const std::string& app_version) {
  using platform::separator_item;
  using platform::standard_item;
  const SystemLabels& l = spec.labels;
  platform::MenuBar bar{app_name, app_version, {}};
  // Positions matter here: settings is at index 2 and quit at index 10, and tests address them
  // that way.
  bar.menus.push_back({app_name,
                       {standard_item(StandardAction::about, l.about), separator_item(), page_item(spec.settings),
                        separator_item(), standard_item(StandardAction::services, l.services), separator_item(),
                        standard_item(StandardAction::hide, l.hide),
                        standard_item(StandardAction::hide_others, l.hide_others),
                        standard_item(StandardAction::show_all, l.show_all), separator_item(),
                        standard_item(StandardAction::quit, l.quit)}});
  bar.menus.push_back({l.edit,
                       {standard_item(StandardAction::undo, l.undo), standard_item(StandardAction::redo, l.redo),
                        separator_item(), standard_item(StandardAction::cut, l.cut),
                        standard_item(StandardAction::copy, l.copy), standard_item(StandardAction::paste, l.paste),
                        standard_item(StandardAction::select_all, l.select_all)}});
  for (const auto& section : spec.sections) {
    platform::Submenu menu{section.title, {}};
    for (const auto& item : section.items) menu.items.push_back(item ? page_item(*item) : separator_item());
    // Matched on the id, not the title, so a translated title still works. The comparison is
    // exact: "View" gets no Full Screen item. The separator is added even when the section is
    // empty or already ends in one.
    if (section.id == "view") {
      menu.items.push_back(separator_item());
      menu.items.push_back(standard_item(StandardAction::fullscreen, l.full_screen));
    }
    bar.menus.push_back(std::move(menu));
  }
  // Added after the page's sections so that it is the last menu. A validated spec thus gives 3 to
  // 7 menus.
  bar.menus.push_back({l.window,
                       {standard_item(StandardAction::minimize, l.minimize),
                        standard_item(StandardAction::zoom, l.zoom)}});
  return bar;
}

}  // namespace zorvi::shell
