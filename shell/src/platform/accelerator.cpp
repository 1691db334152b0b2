/*
 * Turns accelerator text such as "CmdOrCtrl+Shift+T" into a GTK key value and modifier mask. The
 * text is split at plus signs; the last part is looked up as a key and the earlier ones as
 * modifiers. The result, here "<Control><Shift>t", is then handed to GTK's own parser. One unknown
 * part makes the whole text yield nothing.
 */
#include "platform/accelerator.hpp"

#include <gtk/gtk.h>

#include <array>
#include <utility>
#include <vector>

#include "zorvi/common/utf8.hpp"

namespace zorvi::shell::platform {
namespace {

// Expects the name in lower case. The combined spellings mean Control, while a plain "cmd" or
// "command" means Super.
std::optional<std::string_view> modifier(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kModifiers{{
      {"cmdorctrl", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"shift", "<Shift>"},
      {"cmd", "<Super>"},
      {"command", "<Super>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
  }};
  for (const auto& [spelling, gtk] : kModifiers)
    if (spelling == name) return gtk;
  return std::nullopt;
}

// Keys by name and by the character they type, with GTK's key names.
std::optional<std::string> key_name(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 50> kKeys{{
      {"space", "space"},         {"tab", "Tab"},
      {"enter", "Return"},        {"return", "Return"},
      {"escape", "Escape"},       {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"del", "Delete"},          {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},
      {"pageup", "Page_Up"},      {"pagedown", "Page_Down"},
      {"up", "Up"},               {"arrowup", "Up"},
      {"down", "Down"},           {"arrowdown", "Down"},
      {"left", "Left"},           {"arrowleft", "Left"},
      {"right", "Right"},         {"arrowright", "Right"},
      {"plus", "plus"},           {"+", "plus"},
      {"minus", "minus"},         {"-", "minus"},
      {"equal", "equal"},         {"=", "equal"},
      {"comma", "comma"},         {",", "comma"},
      {"period", "period"},       {".", "period"},
      {"slash", "slash"},         {"/", "slash"},
      {"backslash", "backslash"}, {"\\", "backslash"},
      {"semicolon", "semicolon"}, {";", "semicolon"},
      {"quote", "apostrophe"},    {"'", "apostrophe"},
      {"backquote", "grave"},     {"`", "grave"},
      {"bracketleft", "bracketleft"}, {"[", "bracketleft"},
      {"bracketright", "bracketright"}, {"]", "bracketright"},
      {"numpadadd", "KP_Add"},    {"numpadsubtract", "KP_Subtract"},
      {"numpadmultiply", "KP_Multiply"}, {"numpaddivide", "KP_Divide"},
  }};
  std::string name = common::ascii_lower(key);
  // Key codes as the page's keyboard events name them: "KeyT", "Digit1".
  if (name.size() == 4 && name.starts_with("key")) name = name.substr(3);
  // The exact length matters: "digit1" becomes "1", but "digit12" stays whole and is found nowhere
  // below.
  if (name.size() == 6 && name.starts_with("digit")) name = name.substr(5);
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) return name;
  // A lone "f" has already been returned as a letter. No table entry of this length starts with f,
  // so a failure here can be final.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "f12" gives "F12" and "f25" is out of range. The zero test turns down "f05", whose number
    // alone would pass.
    if (n >= 1 && n <= 24 && name[1] != '0') return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& [spelling, gtk] : kKeys)
    if (spelling == name) return std::string(gtk);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> translate_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Pushes at least one part even for empty text, so parts.back() below always exists.
  while (true) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++": the key is the plus sign itself.
  if (parts.size() >= 3 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    // "Ctrl++" has been split into "Ctrl" and two empty parts, which become the single key "+". A
    // lone "+" gives only two parts, so it misses this case and is turned down as an empty key.
    parts.pop_back();
    parts.back() = "+";
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  std::string out;
  // Stops before the last part, which is the key.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto mod = modifier(common::ascii_lower(parts[i]));
    if (!mod) return std::nullopt;
    // Different spellings of one modifier count once: "Ctrl+Control+A" gives "<Control>a".
    if (out.find(*mod) == std::string::npos) out += *mod;
  }
  return out + *key;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  auto gtk_text = translate_accelerator(text);
  if (!gtk_text) return std::nullopt;
  Accelerator accelerator;
  gtk_accelerator_parse(gtk_text->c_str(), &accelerator.key, &accelerator.mods);
  // GTK signals text it cannot parse by setting the key to 0.
  if (accelerator.key == 0) return std::nullopt;
  return accelerator;
}

}  // namespace zorvi::shell::platform
