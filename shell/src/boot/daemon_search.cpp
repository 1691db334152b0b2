/*
 * Works out where the daemon binary may be and which PATH it should get. find_daemon tests the
 * fixed folders first, then the absolute entries of the given PATH value, and returns the first
 * executable file. daemon_search_path puts the PATH entries ahead of the fixed folders, so the two
 * orders differ. Both take a missing PATH value as having no entries.
 */
#include "boot/daemon_search.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace zorvi::shell {
namespace {

std::vector<std::string> split_path_value(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
    // Without a further colon the count is clipped to the end of the string. "a::b" gives "a", ""
    // and "b", and an empty value gives one empty entry.
    out.push_back(value.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

std::string join(const std::string& dir, const char* name) {
  // An empty folder yields the bare name; adding a slash would wrongly point at the root folder.
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "/usr/bin/" and "/usr/./bin" are the same path: compare by named components.
std::vector<std::string> components(const std::string& path) {
  // Purely textual: links are not followed and ".." is kept, so "/a/../b" and "/b" count as
  // different.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> daemon_candidates(const std::string& path_value) {
  std::vector<std::string> out;
  for (const auto& dir : split_path_value(path_value))
    for (const char* name : kDaemonNames) out.push_back(join(dir, name));
  return out;
}

std::vector<std::string> fixed_daemon_candidates(const std::string& home_dir) {
  std::vector<std::string> out;
  for (const std::string& dir : {join(home_dir, ".local/bin"), std::string("/opt/homebrew/bin"), std::string("/usr/local/bin")})
    for (const char* name : kDaemonNames) out.push_back(join(dir, name));
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Any of the three execute bits is enough; this does not tell whether the current user may run
  // the file.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::optional<std::string> find_daemon(const std::string& home_dir, const std::optional<std::string>& path_value) {
  auto candidates = fixed_daemon_candidates(home_dir);
  if (path_value) {
    // The test for a leading slash also drops the bare names that join makes from empty PATH
    // entries.
    for (auto& c : daemon_candidates(*path_value))
      if (!c.empty() && c[0] == '/') candidates.push_back(std::move(c));
  }
  for (const auto& c : candidates)
    if (is_executable_file(c)) return c;
  return std::nullopt;
}

std::string daemon_search_path(const std::string& home_dir, const std::optional<std::string>& path_value) {
  std::vector<std::string> entries;
  if (path_value)
    for (auto& e : split_path_value(*path_value))
      if (!e.empty() && e[0] == '/') entries.push_back(std::move(e));
  for (std::string fixed : {join(home_dir, ".local/bin"), std::string("/opt/homebrew/bin"), std::string("/usr/local/bin")})
    entries.push_back(std::move(fixed));
  // Pieces split from PATH cannot hold a colon, so one found here comes from the home folder. PATH
  // has no escape for it, so the shell's value is returned as it came.
  for (const auto& e : entries)
    if (e.find(':') != std::string::npos) return path_value.value_or("");
  std::string out;
  std::vector<std::vector<std::string>> seen;
  for (const auto& e : entries) {
    auto comps = components(e);
    // The first spelling wins: "/usr/bin:/usr/bin/" adds only "/usr/bin".
    if (std::find(seen.begin(), seen.end(), comps) != seen.end()) continue;
    if (!seen.empty()) out += ':';
    out += e;
    seen.push_back(std::move(comps));
  }
  return out;
}

}  // namespace zorvi::shell
