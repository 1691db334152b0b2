#pragma once
#include <string>
#include <vector>

namespace binpath {

// The local herdr executable, or empty: $ZORVI_HERDR_PATH, the search path,
// then the usual install folders (Nix profiles, ~/.local/bin, Homebrew...).
std::string ResolveHerdr();
std::vector<std::string> NixProfileBinDirs(const std::string& home, const std::string& user);
std::string effectiveUsername(const std::string& home, const std::string& user);
bool executableFile(const std::string& path);
std::string firstExecutable(const std::vector<std::string>& paths);

}  // namespace binpath
