/*
 * Works out where config.toml lies by trying environment variables first and the user's home
 * folder last, with an empty string passed along whenever a step finds nothing.
 */
#include "internal/mux/herdr/config_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace herdr {

namespace {
// Unset and set-but-empty variables look the same to callers, so both fall through to the next
// source.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string homeDir() {
  std::string home = envValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}
}  // namespace

std::string platformConfigBase() {
  std::string home = homeDir();
  if (home.empty()) return {};
  return (std::filesystem::path(home) / ".config").string();
}

std::string ConfigPath() {
  if (auto p = envValue("HERDR_CONFIG_PATH"); !p.empty()) return p;
  std::string base = envValue("XDG_CONFIG_HOME");
  if (base.empty()) base = platformConfigBase();
  if (base.empty()) return {};
  return (std::filesystem::path(base) / "herdr" / "config.toml").string();
}

}  // namespace herdr
