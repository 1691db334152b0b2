#pragma once
#include <string>
#include <vector>

namespace zorvi::bridge::herdr {

// The local herdr executable, or empty: $ZORVI_HERDR_PATH, the search path,
// then the usual install folders (Nix profiles, ~/.local/bin, Homebrew...).
std::string resolve_herdr();
std::vector<std::string> nix_profile_bin_dirs(const std::string& home, const std::string& user);
std::string effective_username(const std::string& home, const std::string& user);
bool executable_file(const std::string& path);
std::string first_executable(const std::vector<std::string>& paths);

}  // namespace zorvi::bridge::herdr
