#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvi::shell {

// The stored settings as one compact JSON object, keys in byte order: the
// first 1,024 entries (in store order) whose key is a settings key and whose
// value is a string within the value limit. "{}" for a missing store;
// nothing when the store cannot be read or is not a JSON object, so the page
// keeps what it has rather than being wiped.
// Entries that would take the seed past kMaxSettingsStoreBytes are left
// out. A store problem goes to `report` (once per process).
std::optional<std::string> read_settings_seed(const std::filesystem::path& data_folder,
                                              const std::function<void(const std::string&)>& report = {});

// "<pid>-<milliseconds since 1970>"; changes with every launch, not secret.
std::string make_launch_nonce();

}  // namespace zorvi::shell
