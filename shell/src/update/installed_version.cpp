/*
 * Picks the program to launch by looking through the version folders under the data folder. Folder
 * names are parsed as versions, those above the built version are sorted newest first, and each
 * candidate is then opened relative to the open "versions" descriptor and checked. The first
 * folder whose programs all pass supplies the returned path, so a damaged newest version falls
 * back to the next one.
 */
#include "update/installed_version.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "update/semver.hpp"
#include "update/update_archive.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::update {
namespace {

// Opened step by step without following links.
common::UniqueFd open_folder_at(int parent, const char* name) {
  return common::UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool safe_executable(int folder, const char* name) {
  struct stat st {};
  // The link itself is examined, not its target, so a link fails S_ISREG. Mode 0755 passes, 0644
  // lacks the owner's execute bit, and 0775 fails on the group write bit.
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
         st.st_uid == ::geteuid();
}

bool owned_folder(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

std::optional<std::filesystem::path> newest_installed_program(const std::filesystem::path& data_folder,
                                                              const std::string& built_version) {
  const auto built = parse_semver(built_version);
  if (!built) return std::nullopt;
  common::UniqueFd data(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data) return std::nullopt;
  common::UniqueFd versions = open_folder_at(data.get(), "versions");
  if (!versions || !owned_folder(versions.get())) return std::nullopt;

  std::vector<std::pair<SemVer, std::string>> newer;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(data_folder / "versions", ec)) {
    const std::string name = entry.path().filename().string();
    const auto version = parse_semver(name);
    if (version && compare_semver(*version, *built) > 0) newer.emplace_back(*version, name);
  }
  // Order is by version, not by text: 0.10.0 comes before 0.6.0.
  std::sort(newer.begin(), newer.end(),
            [](const auto& a, const auto& b) { return compare_semver(a.first, b.first) > 0; });
  for (const auto& [version, name] : newer) {
    common::UniqueFd folder = open_folder_at(versions.get(), name.c_str());
    if (!folder || !owned_folder(folder.get())) continue;
    if (std::all_of(std::begin(kUpdatePrograms), std::end(kUpdatePrograms),
                    [&](const char* program) { return safe_executable(folder.get(), program); }))
      return data_folder / "versions" / name / kUpdatePrograms[0];
  }
  return std::nullopt;
}

}  // namespace zorvi::shell::update
