#pragma once
#include <string>

namespace herdr {

// herdr's config.toml: $HERDR_CONFIG_PATH, else <$XDG_CONFIG_HOME or
// ~/.config>/herdr/config.toml; empty when no base folder is known.
std::string ConfigPath();
std::string platformConfigBase();

}  // namespace herdr
