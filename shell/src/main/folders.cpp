/*
 * Works out the home, data and cache folders from environment variables, with fallbacks when these
 * are not usable. It only builds paths and neither creates nor checks the folders.
 */
#include "main/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zorvi::shell {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 and a null `found`, so both are checked. `pw_dir`
  // points into `buffer`, and the path copies it before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::filesystem::path data_folder(const std::filesystem::path& home, const std::string& bundle_id) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / bundle_id;
  return home / ".local" / "share" / bundle_id;
}

}  // namespace zorvi::shell

namespace zorvi::shell {

std::filesystem::path cache_folder(const std::filesystem::path& home, const std::string& bundle_id) {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / bundle_id;
  return home / ".cache" / bundle_id;
}

}  // namespace zorvi::shell
