#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::shell {

// The languages the web client's pages are written in.
inline constexpr std::array<std::string_view, 13> kPageLanguages{
    "en", "de", "es", "fr", "nl", "pl", "sv", "uk", "ru", "ja", "ko", "zh-Hans", "zh-Hant"};
inline constexpr const char* kLanguageKey = "zorvi.language";

// The page's rule: the chosen language when it is one of kPageLanguages,
// else the first system language (locale names such as "de_DE.UTF-8", or
// tags such as "zh-TW") that is, Chinese going to "zh-Hant" for the Hant
// script or Taiwan, Hong Kong and Macao; else "en".
std::string pick_page_language(std::string_view choice, const std::vector<std::string>& system_languages);

// That pick for the language stored in the settings of `data_folder` and
// the user's locale.
std::string page_language(const std::filesystem::path& data_folder);

}  // namespace zorvi::shell
