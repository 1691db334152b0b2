#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace zorvi::shell {

enum class SettingWrite {
  refused,   // not a settings key, over a limit, or the store is unreadable
  stored,    // set and written
  removed,   // deleted (present or not) and written
  failed,    // the write failed; the old file stays whole
};

// Mirrors one page setting into "settings.json": a value sets the key, no
// value deletes it. A value over 256 KiB, or a new key while 1,024 are
// stored, is refused. A store that cannot be read is never written.
SettingWrite write_setting(const std::filesystem::path& data_folder, const std::string& key,
                           const std::optional<std::string>& value);

}  // namespace zorvi::shell
