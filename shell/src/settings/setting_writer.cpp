/*
 * Changes or removes one setting in the store and tells the caller how it went. The key is checked
 * before the store is opened, the limits before the value is set, and success is returned only
 * after the save. Problems with the store go to the report callback.
 */
#include "settings/setting_writer.hpp"

#include <cstdio>

#include "platform/json_store.hpp"
#include "settings/settings_keys.hpp"
#include "settings/settings_store.hpp"

namespace zorvi::shell {

SettingWrite write_setting(const std::filesystem::path& data_folder, const std::string& key,
                           const std::optional<std::string>& value,
                           const std::function<void(const std::string&)>& report) {
  if (!is_settings_key(key)) return SettingWrite::refused;
  std::optional<platform::JsonStore> store;
  try {
    store = open_settings_store(data_folder);
  } catch (const platform::JsonStore::Unusable& e) {
    // Kept, not wiped; without this no setting would ever be saved again.
    const auto path = settings_store_path(data_folder);
    auto aside = path;
    aside += ".unusable";
    // The rename frees the path for a new store; if it fails, the old file stays and nothing is
    // written.
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      report_settings_problem_once(report, std::string(e.what()) + "; settings are not saved");
      return SettingWrite::refused;
    }
    report_settings_problem_once(report, std::string(e.what()) + "; kept as " + aside.filename().string() +
                                             ", settings are saved afresh");
    store = open_settings_store(data_folder);
  } catch (const std::exception& e) {
    report_settings_problem_once(report, std::string(e.what()) + "; settings are not saved");
    return SettingWrite::refused;
  }
  if (!value) {
    store->erase(key);
  } else {
    if (value->size() > kMaxSettingsValueBytes) return SettingWrite::refused;
    if (!store->contains(key) && store->size() >= kMaxSettingsEntries) return SettingWrite::refused;
    // Computes the size after the write. Replacing a 10-byte value with 30 bytes under a 5-byte
    // key adds 35 and takes off 15, a growth of 20.
    std::size_t total = settings_bytes(store->entries()) + key.size() + value->size();
    if (auto old = store->entries().find(key); old != store->entries().end() && old->is_string())
      total -= key.size() + old->get_ref<const std::string&>().size();
    // Kept apart from refused so that the caller can tell a full store from a rejected entry.
    if (total > kMaxSettingsStoreBytes) return SettingWrite::full;
    store->set(key, *value);
  }
  try {
    store->save();
  } catch (const std::exception& e) {
    report_settings_problem_once(report, std::string("cannot save settings: ") + e.what());
    return SettingWrite::failed;
  }
  return value ? SettingWrite::stored : SettingWrite::removed;
}

}  // namespace zorvi::shell
