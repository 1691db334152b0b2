/*
 * Finds the herdr program on this machine by trying an override, then the search path, then a list
 * of fixed folders, and stops at the first hit. Part of that list is built from the home folder
 * and user name in the environment, which is read anew on each call, so no state is kept. An empty
 * string means that nothing was found.
 */
#include "herdr/locate.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge::herdr {

namespace fs = std::filesystem;

namespace {
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

bool executable_file(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // Directories usually carry execute bits too, so they are ruled out; one bit for owner, group or
  // others is enough.
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string first_executable(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (executable_file(p)) return p;
    std::error_code ec;
    auto resolved = fs::canonical(p, ec);
    std::string r = ec ? p : resolved.string();
    if (r != p && executable_file(r)) return r;
  }
  return {};
}

std::string effective_username(const std::string& home, const std::string& user) {
  if (auto u = trim(user); !u.empty()) return u;
  std::string h = trim(home);
  if (h.empty()) return {};
  // For "/home/u/" the trailing slash has to go, as filename() would otherwise be empty; the
  // result is "u".
  auto clean = fs::path(h).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  if (clean == "." || clean == "/") return {};
  return fs::path(clean).filename().string();
}

std::vector<std::string> nix_profile_bin_dirs(const std::string& home, const std::string& user) {
  std::vector<std::string> out;
  if (!trim(home).empty()) out.push_back((fs::path(home) / ".nix-profile" / "bin").string());
  if (auto name = effective_username(home, user); !name.empty())
    out.push_back((fs::path("/etc/profiles/per-user") / name / "bin").string());
  out.push_back("/run/current-system/sw/bin");
  out.push_back("/nix/var/nix/profiles/default/bin");
  return out;
}

std::string resolve_herdr() {
  // An override that is blank or not executable is passed over without an error, and the search
  // goes on.
  if (auto p = trim(env_value("ZORVI_HERDR_PATH")); !p.empty() && executable_file(p)) return p;
  if (auto p = zorvi::common::find_in_path("herdr", env_value("PATH")); !p.empty()) return p;
  std::string home = env_value("HOME");
  // Order is precedence here, since first_executable returns the first match.
  std::vector<std::string> candidates;
  for (const auto& dir : nix_profile_bin_dirs(home, env_value("USER"))) candidates.push_back(dir + "/herdr");
  if (!home.empty()) candidates.push_back((fs::path(home) / ".local/bin/herdr").string());
  for (const char* p : {"/opt/homebrew/bin/herdr", "/usr/local/bin/herdr", "/opt/local/bin/herdr"})
    candidates.emplace_back(p);
  return first_executable(candidates);
}

}  // namespace zorvi::bridge::herdr
