#pragma once
// Update archives: a tar (optionally gzip, xz, zstd or bzip2 compressed)
// whose top level is the new program folder, "zorvi-desktop" included.
#include <filesystem>
#include <string>

namespace zorvi::shell::update {

// Reads every entry of the archive in `fd` before anything is unpacked:
// only regular files, folders and symbolic links; relative paths without
// ".."; links whose targets stay inside; an executable "zorvi-desktop" at
// the top. Throws std::runtime_error naming the first offending entry.
void check_update_archive(int fd);

// Unpacks the checked archive into <data>/versions/<version>, syncs it to
// disk and points <data>/current at it with an atomic rename. On failure
// the installed tree is left as it was. Throws std::runtime_error.
void install_update_archive(int fd, const std::filesystem::path& data_folder, const std::string& version);

}  // namespace zorvi::shell::update
