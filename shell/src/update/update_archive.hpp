#pragma once
// Update archives: a tar (optionally gzip, xz, zstd or bzip2 compressed)
// whose top level is the new program folder, "zorvi-desktop" and
// "zorvi-desktop-bridge" included.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zorvi::shell::update {

// What an archive may unpack to: more is refused before anything is written.
struct ArchiveLimits {
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;
  std::uint64_t max_entries = 65536;
};

// Reads every entry of the archive in `fd` before anything is unpacked:
// only regular files, folders and symbolic links; relative paths without
// ".."; each path once; no entry and no link target that passes through a
// link, links that stay inside and do not point at links; executable
// programs at the top; at most `limits`. Throws std::runtime_error naming
// the first offending entry.
void check_update_archive(int fd, const ArchiveLimits& limits);

// Unpacks the checked archive into <data>/versions/<version>, checks the
// programs there once more (regular executable files, reached through no
// link), syncs it to disk and points <data>/current at it with an atomic
// rename. Unpacking stops past `limits`. On failure the installed tree is
// left as it was; staging folders an interrupted install left are removed.
// Throws std::runtime_error.
void install_update_archive(int fd, const std::filesystem::path& data_folder, const std::string& version,
                            const ArchiveLimits& limits);

// The programs every update archive carries at its top.
inline constexpr const char* kUpdatePrograms[] = {"zorvi-desktop", "zorvi-desktop-bridge"};

}  // namespace zorvi::shell::update
