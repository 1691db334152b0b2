#pragma once
#include <string>

namespace zorvi::bridge::herdr {

// herdr's config.toml: $HERDR_CONFIG_PATH, else <$XDG_CONFIG_HOME or
// ~/.config>/herdr/config.toml; empty when no base folder is known.
std::string config_path();
std::string platform_config_base();

}  // namespace zorvi::bridge::herdr
