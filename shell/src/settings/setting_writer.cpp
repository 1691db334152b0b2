#include "settings/setting_writer.hpp"

#include "platform/json_store.hpp"
#include "settings/settings_keys.hpp"

namespace zorvi::shell {

SettingWrite write_setting(const std::filesystem::path& data_folder, const std::string& key,
                           const std::optional<std::string>& value) {
  if (!is_settings_key(key)) return SettingWrite::refused;
  std::optional<platform::JsonStore> store;
  try {
    store = platform::JsonStore::open(settings_store_path(data_folder));
  } catch (const std::exception&) {
    return SettingWrite::refused;
  }
  if (!value) {
    store->erase(key);
  } else {
    if (value->size() > kMaxSettingsValueBytes) return SettingWrite::refused;
    if (!store->contains(key) && store->size() >= kMaxSettingsEntries) return SettingWrite::refused;
    store->set(key, *value);
  }
  try {
    store->save();
  } catch (const std::exception&) {
    return SettingWrite::failed;
  }
  return value ? SettingWrite::stored : SettingWrite::removed;
}

}  // namespace zorvi::shell
