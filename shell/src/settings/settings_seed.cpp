/*
 * Turns the stored settings into the JSON text a page starts from, and makes the per-launch nonce.
 * Entries are chosen in store order, because the count and size limits favour the earlier ones,
 * and only then sorted by key for output.
 */
#include "settings/settings_seed.hpp"

#include <unistd.h>

#include <chrono>
#include <map>

#include "settings/settings_store.hpp"
#include "settings/settings_keys.hpp"

namespace zorvi::shell {

std::optional<std::string> read_settings_seed(const std::filesystem::path& data_folder,
                                              const std::function<void(const std::string&)>& report) {
  std::optional<platform::JsonStore> store;
  try {
    store = open_settings_store(data_folder);
  } catch (const std::exception& e) {
    // Returning nothing differs from "{}", which would tell the page that no settings exist.
    report_settings_problem_once(report, std::string(e.what()) + "; the page gets no stored settings");
    return std::nullopt;
  }
  // std::map over std::string orders by bytes, as the seed must be.
  std::map<std::string, const std::string*> kept;
  std::size_t taken = 0, bytes = 0;
  for (const auto& [key, value] : store->entries().items()) {
    // Skipped entries never reach `taken`, so they use up none of the 1,024 places.
    if (taken == kMaxSettingsEntries) break;
    if (!is_settings_key(key) || !value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxSettingsValueBytes) continue;
    // What the page could not hold is left out rather than dropped by it at random.
    if (bytes + key.size() + text.size() > kMaxSettingsStoreBytes) continue;
    bytes += key.size() + text.size();
    // Points into `store`, which must therefore stay unchanged until the seed is built.
    kept[key] = &text;
    ++taken;
  }
  nlohmann::json seed = nlohmann::json::object();
  for (const auto& [key, text] : kept) seed[key] = *text;
  return seed.dump();
}

std::string make_launch_nonce() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The clamp keeps a clock set before 1970 from adding a minus sign.
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return std::to_string(::getpid()) + "-" + std::to_string(ms);
}

}  // namespace zorvi::shell
