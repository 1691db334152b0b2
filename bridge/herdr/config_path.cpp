/*
 * Finds herdr's config.toml from the environment, which is read anew on each call. A variable set
 * to an empty string counts as unset, because env_value returns the same for both, and an unknown
 * home folder is passed up as an empty string.
 */
#include "herdr/config_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zorvi::bridge::herdr {

namespace {
std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_dir() {
  std::string home = env_value("HOME");
  if (!home.empty()) return home;
  // Without HOME, the home folder comes from the password database entry of the real user id.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}
}  // namespace

std::string platform_config_base() {
  std::string home = home_dir();
  if (home.empty()) return {};
  return (std::filesystem::path(home) / ".config").string();
}

std::string config_path() {
  if (auto p = env_value("HERDR_CONFIG_PATH"); !p.empty()) return p;
  std::string base = env_value("XDG_CONFIG_HOME");
  if (base.empty()) base = platform_config_base();
  if (base.empty()) return {};
  return (std::filesystem::path(base) / "herdr" / "config.toml").string();
}

}  // namespace zorvi::bridge::herdr
