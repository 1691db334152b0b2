#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace zorvi::shell {

// HOME when set and not empty, else the user database's home of our uid.
std::optional<std::filesystem::path> home_folder();
// $XDG_DATA_HOME/<bundle id> when XDG_DATA_HOME is absolute, else
// <home>/.local/share/<bundle id>.
std::filesystem::path data_folder(const std::filesystem::path& home, const std::string& bundle_id);

// $XDG_CACHE_HOME/<bundle id> when absolute, else <home>/.cache/<bundle id>.
std::filesystem::path cache_folder(const std::filesystem::path& home, const std::string& bundle_id);

inline constexpr const char* kShellLogName = "shell.log";

}  // namespace zorvi::shell
