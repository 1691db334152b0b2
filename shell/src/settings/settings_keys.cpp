/*
 * Tells page settings from other keys by prefix, byte length and one excluded name.
 */
#include "settings/settings_keys.hpp"

namespace zorvi::shell {

bool is_settings_key(std::string_view key) {
  return key.starts_with(kSettingsPrefix) && key.size() <= kMaxSettingsKeyBytes && key != kLaunchKey;
}

}  // namespace zorvi::shell
