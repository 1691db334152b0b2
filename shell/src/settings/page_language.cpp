/*
 * Chooses the language for the pages from a stored choice and the system's locale names.
 * page_language gathers both inputs, and pick_page_language decides from them alone, splitting
 * each locale name into lower-case parts.
 */
#include "settings/page_language.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "settings/settings_store.hpp"

namespace zorvi::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// "zh_TW.UTF-8@euro" -> {"zh", "tw"}: the codeset and modifier say nothing
// about the language.
std::vector<std::string> tag_parts(std::string_view tag) {
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With <= even an empty tag yields one empty part, so callers may use front(). For "zh_TW" the
  // ends are 2 and 5, and start then becomes 6, which stops the loop.
  while (start <= tag.size()) {
    const auto end = std::min(tag.find_first_of("-_", start), tag.size());
    parts.push_back(lower(tag.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

bool is_page_language(std::string_view code) {
  return std::find(kPageLanguages.begin(), kPageLanguages.end(), code) != kPageLanguages.end();
}

}  // namespace

std::string pick_page_language(std::string_view choice, const std::vector<std::string>& system_languages) {
  if (is_page_language(choice)) return std::string(choice);
  for (const auto& tag : system_languages) {
    const auto parts = tag_parts(tag);
    // Any Chinese tag settles the search here, because a bare "zh" is not a page language.
    if (parts.front() == "zh") {
      const bool hant = std::any_of(parts.begin() + 1, parts.end(), [](const std::string& part) {
        return part == "hant" || part == "tw" || part == "hk" || part == "mo";
      });
      return hant ? "zh-Hant" : "zh-Hans";
    }
    if (is_page_language(parts.front())) return parts.front();
  }
  return "en";
}

std::string page_language(const std::filesystem::path& data_folder) {
  std::string choice;
  try {
    const auto store = open_settings_store(data_folder);
    const auto& entries = store.entries();
    if (auto found = entries.find(kLanguageKey); found != entries.end() && found->is_string())
      choice = found->get<std::string>();
  } catch (const std::exception&) {
    // Without a usable store the locale decides.
  }
  std::vector<std::string> system;
  // GLib's list is null-terminated and ordered by preference, so the first match is the preferred
  // one.
  for (const gchar* const* name = g_get_language_names(); *name; ++name) system.emplace_back(*name);
  return pick_page_language(choice, system);
}

}  // namespace zorvi::shell
