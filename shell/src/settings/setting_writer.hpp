#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvi::shell {

enum class SettingWrite {
  refused,   // not a settings key, over a per-value or count limit, or the store is unreadable
  full,      // the value would take the settings past what the page can hold
  stored,    // set and written
  removed,   // deleted (present or not) and written
  failed,    // the write failed; the old file stays whole
};

// Mirrors one page setting into "settings.json": a value sets the key, no
// value deletes it. A value over 256 KiB, or a new key while 1,024 are
// stored, is refused; a value that would take all settings past
// kMaxSettingsStoreBytes is "full". A store that cannot be read is never
// written. A store whose content is unusable (not a JSON object, or too
// large) is kept beside it as "settings.json.unusable" and settings start
// afresh. Problems go to `report`, once per process.
SettingWrite write_setting(const std::filesystem::path& data_folder, const std::string& key,
                           const std::optional<std::string>& value,
                           const std::function<void(const std::string&)>& report = {});

}  // namespace zorvi::shell
