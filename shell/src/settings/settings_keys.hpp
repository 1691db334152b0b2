// settings: the page settings the shell mirrors (keys, limits, the store),
// their seed for pages, and the settings and font commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zorvi::shell {

inline constexpr const char* kSettingsStoreName = "settings.json";
inline constexpr std::string_view kSettingsPrefix = "zorvi.";
inline constexpr std::string_view kLaunchKey = "zorvi.desktop.launch";
inline constexpr std::size_t kMaxSettingsKeyBytes = 256;
inline constexpr std::size_t kMaxSettingsValueBytes = 262'144;
inline constexpr std::size_t kMaxSettingsEntries = 1'024;
// What the page's localStorage holds for one origin is about 5 MiB, its own
// keys included; settings beyond this bound would never reach it.
inline constexpr std::size_t kMaxSettingsStoreBytes = std::size_t{4} << 20;
// A store within that bound, JSON-escaped and indented, stays far below this.
inline constexpr std::uint64_t kMaxSettingsFileBytes = std::uint64_t{16} << 20;

// Begins "zorvi.", at most 256 bytes, and is not the launch nonce key.
bool is_settings_key(std::string_view key);

inline std::filesystem::path settings_store_path(const std::filesystem::path& data_folder) {
  return data_folder / kSettingsStoreName;
}

}  // namespace zorvi::shell
