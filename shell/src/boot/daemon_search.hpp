#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zorvi::shell {

inline constexpr const char* kDaemonNames[] = {"zorvi-hook", "zorvi"};

// Each PATH entry joined with "zorvi-hook", then with "zorvi".
std::vector<std::string> daemon_candidates(const std::string& path_value);
// The six fixed candidates: ~/.local/bin, /opt/homebrew/bin, /usr/local/bin.
std::vector<std::string> fixed_daemon_candidates(const std::string& home_dir);
// A regular file (links followed) with any execute bit.
bool is_executable_file(const std::string& path);
// The first executable candidate: fixed folders first, then `path_value`.
std::optional<std::string> find_daemon(const std::string& home_dir, const std::optional<std::string>& path_value);

// PATH for the daemon: the shell's PATH entries in the user's own order, then
// the fixed folders not already there; each folder once. Empty and relative
// entries are dropped so the daemon never searches the folder it happens to
// run in.
std::string daemon_search_path(const std::string& home_dir, const std::optional<std::string>& path_value);

}  // namespace zorvi::shell
