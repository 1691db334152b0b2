#include "settings/settings_seed.hpp"

#include <unistd.h>

#include <chrono>
#include <map>

#include "platform/json_store.hpp"
#include "settings/settings_keys.hpp"

namespace zorvi::shell {

std::optional<std::string> read_settings_seed(const std::filesystem::path& data_folder) {
  std::optional<platform::JsonStore> store;
  try {
    store = platform::JsonStore::open(settings_store_path(data_folder));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // std::map over std::string orders by bytes, as the seed must be.
  std::map<std::string, const std::string*> kept;
  std::size_t taken = 0;
  for (const auto& [key, value] : store->entries().items()) {
    if (taken == kMaxSettingsEntries) break;
    if (!is_settings_key(key) || !value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxSettingsValueBytes) continue;
    kept[key] = &text;
    ++taken;
  }
  nlohmann::json seed = nlohmann::json::object();
  for (const auto& [key, text] : kept) seed[key] = *text;
  return seed.dump();
}

std::string make_launch_nonce() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return std::to_string(::getpid()) + "-" + std::to_string(ms);
}

}  // namespace zorvi::shell
