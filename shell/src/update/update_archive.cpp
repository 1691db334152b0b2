#include "update/update_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::update {
namespace fs = std::filesystem;
namespace {

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

ArchivePtr open_reader(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("cannot rewind the archive");
  ArchivePtr reader(archive_read_new(), archive_read_free);
  // No filter that would hand the bytes to an outside program.
  archive_read_support_filter_none(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_filter_bzip2(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK)
    throw std::runtime_error(std::string("unreadable archive: ") + archive_error_string(reader.get()));
  return reader;
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The entry's path inside the folder, or a throw when it could leave it.
std::vector<std::string> safe_path(const char* raw) {
  const std::string_view path = raw ? raw : "";
  if (path.empty() || path.front() == '/')
    throw std::runtime_error("absolute or empty path in the archive: " + std::string(path));
  auto parts = components(path);
  for (const auto& part : parts)
    if (part == "..") throw std::runtime_error("path leaves the folder: " + std::string(path));
  if (parts.empty()) throw std::runtime_error("empty path in the archive");
  return parts;
}

void check_link_target(const std::vector<std::string>& entry, const char* raw) {
  const std::string_view target = raw ? raw : "";
  if (target.empty() || target.front() == '/')
    throw std::runtime_error("link points outside the folder: " + std::string(target));
  long depth = static_cast<long>(entry.size()) - 1;  // the link's own folder
  for (const auto& part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) throw std::runtime_error("link points outside the folder: " + std::string(target));
  }
}

std::string random_suffix() {
  std::random_device rd;
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 12; ++i) s += kChars[rd() % 36];
  return s;
}

void sync_path(const fs::path& path, bool directory) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0)));
  if (!fd || ::fsync(fd.get()) != 0) throw std::runtime_error("cannot sync " + path.string());
}

void sync_tree(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    sync_path(entry.path(), entry.is_directory());
  }
  sync_path(root, true);
}

// A folder removed on destruction unless released.
struct TempTree {
  fs::path path;
  ~TempTree() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void unpack(int fd, const fs::path& into) {
  auto reader = open_reader(fd);
  ArchivePtr writer(archive_write_disk_new(), archive_write_free);
  // Paths were checked already; these flags hold the line again while writing.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    fs::path target = into;
    for (const auto& part : safe_path(archive_entry_pathname(entry))) target /= part;
    archive_entry_set_pathname(entry, target.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(writer.get()));
    const void* block;
    size_t size;
    la_int64_t offset;
    int data_rc;
    while ((data_rc = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(writer.get()));
    if (data_rc != ARCHIVE_EOF)
      throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(reader.get()));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(writer.get()));
  }
  if (rc != ARCHIVE_EOF) throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(reader.get()));
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    throw std::runtime_error(std::string("cannot unpack: ") + archive_error_string(writer.get()));
}

void rename_or_throw(const fs::path& from, const fs::path& to, unsigned flags) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
}

void install_into(int fd, const fs::path& data_folder, const fs::path& versions, const std::string& version) {
  fs::create_directories(versions);
  TempTree staging{versions / (".staging-" + random_suffix())};
  fs::create_directory(staging.path);
  fs::permissions(staging.path, fs::perms(0755));
  unpack(fd, staging.path);
  sync_tree(staging.path);

  const fs::path final_path = versions / version;
  bool replaced = false;
  if (::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), "cannot move the new version in place");
    // An earlier copy of this version: swap it out whole, keep it until the link is set.
    rename_or_throw(staging.path, final_path, RENAME_EXCHANGE);
    replaced = true;
  }
  auto undo = [&] {
    if (replaced)
      ::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE);
    else
      ::renameat2(AT_FDCWD, final_path.c_str(), AT_FDCWD, staging.path.c_str(), RENAME_NOREPLACE);
  };
  try {
    sync_path(versions, true);
    const fs::path link_tmp = data_folder / (".current-" + random_suffix());
    if (::symlink(("versions/" + version).c_str(), link_tmp.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot make the current link");
    if (::rename(link_tmp.c_str(), (data_folder / "current").c_str()) != 0) {
      const int err = errno;
      ::unlink(link_tmp.c_str());
      throw std::system_error(err, std::generic_category(), "cannot switch the current link");
    }
  } catch (...) {
    undo();
    throw;
  }
  // The switch is made; a failed sync of the folder cannot take it back.
  try {
    sync_path(data_folder, true);
  } catch (const std::exception&) {
  }
}

}  // namespace

void check_update_archive(int fd) {
  auto reader = open_reader(fd);
  archive_entry* entry = nullptr;
  bool has_program = false;
  int rc;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const auto path = safe_path(archive_entry_pathname(entry));
    if (archive_entry_hardlink(entry))
      throw std::runtime_error(std::string("hard link in the archive: ") + archive_entry_pathname(entry));
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        if (path.size() == 1 && path[0] == "zorvi-desktop" && (archive_entry_perm(entry) & 0100)) has_program = true;
        break;
      case AE_IFDIR:
        break;
      case AE_IFLNK:
        check_link_target(path, archive_entry_symlink(entry));
        break;
      default:
        throw std::runtime_error(std::string("unsupported entry in the archive: ") + archive_entry_pathname(entry));
    }
  }
  if (rc != ARCHIVE_EOF)
    throw std::runtime_error(std::string("unreadable archive: ") + archive_error_string(reader.get()));
  if (!has_program) throw std::runtime_error("the archive has no executable zorvi-desktop");
}

void install_update_archive(int fd, const fs::path& data_folder, const std::string& version) {
  const fs::path versions = data_folder / "versions";
  std::error_code ec;
  const bool had_versions = fs::exists(versions, ec);
  try {
    install_into(fd, data_folder, versions, version);
  } catch (...) {
    if (!had_versions) fs::remove(versions, ec);  // only when still empty
    throw;
  }
}

}  // namespace zorvi::shell::update
