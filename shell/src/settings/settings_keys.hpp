#pragma once
// The page settings the shell mirrors: which keys count, the value and count
// limits, and where they are stored.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace zorvi::shell {

inline constexpr const char* kSettingsStoreName = "settings.json";
inline constexpr std::string_view kSettingsPrefix = "zorvi.";
inline constexpr std::string_view kLaunchKey = "zorvi.desktop.launch";
inline constexpr std::size_t kMaxSettingsKeyBytes = 256;
inline constexpr std::size_t kMaxSettingsValueBytes = 262'144;
inline constexpr std::size_t kMaxSettingsEntries = 1'024;

// Begins "zorvi.", at most 256 bytes, and is not the launch nonce key.
bool is_settings_key(std::string_view key);

inline std::filesystem::path settings_store_path(const std::filesystem::path& data_folder) {
  return data_folder / kSettingsStoreName;
}

}  // namespace zorvi::shell
