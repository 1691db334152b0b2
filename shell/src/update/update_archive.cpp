/*
 * Checks an update archive and installs it as a version folder that the "current" link points to.
 * Check and install each read the same descriptor from its start. The check collects the entries
 * in a map keyed by their cleaned path and judges links once that map is complete. The install
 * unpacks into a staging folder, syncs it, renames it into place and only then switches the link.
 * It does not run the full check itself, so check_update_archive has to pass on the same bytes
 * first. Failures are thrown, and destructors and the undo step put the folders back.
 */
#include "update/update_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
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

// libarchive leaves the message unset for some failures (a second gzip
// member cut short, for one): never build a string from a null pointer.
std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "no detail from libarchive";
}

// The rewind lets check and install share one descriptor: the second pass would otherwise start
// where the first stopped reading. The descriptor stays open and belongs to the caller.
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
    throw std::runtime_error("unreadable archive: " + error_text(reader.get()));
  return reader;
}

// Splits at slashes and drops empty and "." parts, so "./a//b/" gives "a" and "b". A ".." is kept,
// because each caller treats it differently.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    // Without this break the loop would not end: npos + 1 wraps to 0, and removing 0 characters
    // leaves the last part in place.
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
  // Reached by texts such as "./", which are neither empty nor absolute but have no component
  // left.
  if (parts.empty()) throw std::runtime_error("empty path in the archive");
  return parts;
}

// The first `count` parts as a path: "a", "b", "c" with a count of 2 give "a/b". The count must
// not exceed the number of parts.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

struct CheckedEntry {
  mode_t type = 0;
  bool executable = false;
  std::string link_target;
};

// Entries by their path inside the folder; each path appears once.
using CheckedTree = std::map<std::string, CheckedEntry>;

// A path without an entry is no link; archives may leave out entries for the folders above a file.
bool is_link(const CheckedTree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found != tree.end() && found->second.type == AE_IFLNK;
}

// No entry is written through a link: its folders are folders.
void check_folders_of(const CheckedTree& tree, const std::string& path) {
  const auto parts = components(path);
  // Stops short of the full path: for "a/b/c" it tests "a" and "a/b", so an entry that is itself a
  // link passes here.
  for (std::size_t n = 1; n < parts.size(); ++n)
    if (is_link(tree, joined(parts, n))) throw std::runtime_error("path passes through a link: " + path);
}

// Resolved step by step against the archive's own entries: every step must
// stay inside and name no link, so a chain of links cannot lead out and the
// target is what the check saw.
void check_link_target(const CheckedTree& tree, const std::string& path, const std::string& target) {
  // A link entry without a target was stored with an empty one and is refused here.
  if (target.empty() || target.front() == '/') throw std::runtime_error("link points outside the folder: " + target);
  auto where = components(path);
  where.pop_back();  // the link's own folder
  // For the link "lib/x" with target "../bin/y", `where` goes from "lib" to empty, then "bin",
  // then "bin/y", and the last two are looked up. With "../../y" the second ".." finds `where`
  // empty and throws.
  for (const auto& part : components(target)) {
    if (part == "..") {
      if (where.empty()) throw std::runtime_error("link points outside the folder: " + target);
      where.pop_back();
      continue;
    }
    where.push_back(part);
    if (is_link(tree, joined(where, where.size())))
      throw std::runtime_error("link passes through a link: " + path + " -> " + target);
  }
}

std::string random_suffix() {
  std::random_device rd;
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  // The modulus 36 covers the letters and digits and leaves out the terminating zero of the array.
  for (int i = 0; i < 12; ++i) s += kChars[rd() % 36];
  return s;
}

void sync_path(const fs::path& path, bool directory) {
  // O_NOFOLLOW makes the open fail on a link instead of syncing whatever it points to. Syncing a
  // folder is what makes the names in it durable.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0)));
  if (!fd || ::fsync(fd.get()) != 0) throw std::runtime_error("cannot sync " + path.string());
}

void sync_tree(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Has to come before is_directory, which follows links, and before sync_path, which cannot
    // open them. The link itself is stored by the sync of its folder.
    if (entry.is_symlink()) continue;
    sync_path(entry.path(), entry.is_directory());
  }
  // The iterator yields what is below the root but not the root itself.
  sync_path(root, true);
}

// A folder removed on destruction unless released.
struct TempTree {
  fs::path path;
  ~TempTree() {
    // The error code keeps a failed removal from throwing out of the destructor, which may be
    // running because of another exception.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void unpack(int fd, const fs::path& into, const ArchiveLimits& limits) {
  auto reader = open_reader(fd);
  ArchivePtr writer(archive_write_disk_new(), archive_write_free);
  // Paths were checked already; these flags hold the line again while writing.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* entry = nullptr;
  std::uint64_t written = 0, entries = 0;
  int rc;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    // Exactly max_entries entries pass, as in the check: with a limit of 2 the third one throws.
    if (++entries > limits.max_entries) throw std::runtime_error("the archive has too many entries");
    // The path is rebuilt from its checked components below `into`, and the entry is renamed to
    // it, because the writer would otherwise resolve the name against the working directory.
    fs::path target = into;
    for (const auto& part : safe_path(archive_entry_pathname(entry))) target /= part;
    archive_entry_set_pathname(entry, target.c_str());
    // Drops the set-id and sticky bits and write access for group and others: 04777 becomes 0755,
    // and 0666 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      throw std::runtime_error("cannot unpack: " + error_text(writer.get()));
    const void* block;
    size_t size;
    la_int64_t offset;
    int data_rc;
    while ((data_rc = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      // The check counted what the headers say; this holds whatever the data says.
      written += size;
      if (written > limits.max_unpacked_bytes) throw std::runtime_error("the archive unpacks to too many bytes");
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        throw std::runtime_error("cannot unpack: " + error_text(writer.get()));
    }
    // Any code but end-of-file means that the entry's data is incomplete or damaged, a mere
    // warning included.
    if (data_rc != ARCHIVE_EOF)
      throw std::runtime_error("cannot unpack: " + error_text(reader.get()));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      throw std::runtime_error("cannot unpack: " + error_text(writer.get()));
  }
  if (rc != ARCHIVE_EOF) throw std::runtime_error("cannot unpack: " + error_text(reader.get()));
  // Closing applies the folder times and modes that libarchive puts off until the end. It is
  // called explicitly because a failure inside the deleter would go unnoticed.
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    throw std::runtime_error("cannot unpack: " + error_text(writer.get()));
}

void rename_or_throw(const fs::path& from, const fs::path& to, unsigned flags) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
}

// What was unpacked is what will run: each program a regular executable
// file at the top, opened without following a link.
void check_unpacked_programs(const fs::path& folder) {
  common::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) throw std::runtime_error("cannot open the unpacked folder");
  for (const char* program : kUpdatePrograms) {
    // Opened relative to the folder's descriptor and judged by fstat on the opened file, so the
    // test applies to the very file that was opened. O_NONBLOCK keeps the open from waiting if the
    // name is a FIFO.
    common::UniqueFd file(::openat(dir.get(), program, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
      throw std::runtime_error(std::string("the unpacked ") + program + " is not an executable file");
  }
}

// Staging folders of an install that was killed halfway.
void remove_stale_staging(const fs::path& versions) {
  std::error_code ec;
  // Matches by prefix alone, so it would also remove the staging folder of an install still
  // running: two installs must not work on the same data folder at once.
  for (const auto& entry : fs::directory_iterator(versions, ec))
    if (entry.path().filename().string().starts_with(".staging-")) fs::remove_all(entry.path(), ec);
}

void install_into(int fd, const fs::path& data_folder, const fs::path& versions, const std::string& version,
                  const ArchiveLimits& limits) {
  fs::create_directories(versions);
  remove_stale_staging(versions);
  // Staging lies inside `versions` so that the later rename stays on one file system. Its
  // destructor removes whatever is at this path when the function ends: a partial tree, the
  // replaced copy, or nothing after a plain rename.
  TempTree staging{versions / (".staging-" + random_suffix())};
  fs::create_directory(staging.path);
  // Set explicitly because the mode of a new folder depends on the umask.
  fs::permissions(staging.path, fs::perms(0755));
  unpack(fd, staging.path, limits);
  check_unpacked_programs(staging.path);
  // Contents reach the disk before the rename, so that after a crash the final name does not stand
  // for files that were never written out.
  sync_tree(staging.path);

  const fs::path final_path = versions / version;
  bool replaced = false;
  // Refuses to overwrite: an existing version folder gives EEXIST and leads to the exchange below,
  // any other error ends the install.
  if (::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), "cannot move the new version in place");
    // An earlier copy of this version: swap it out whole, keep it until the link is set.
    rename_or_throw(staging.path, final_path, RENAME_EXCHANGE);
    // From here the staging path holds the earlier copy, and undo must exchange again instead of
    // moving back.
    replaced = true;
  }
  // Brings the new tree back to the staging path, where TempTree removes it as the exception
  // passes, and returns an earlier copy to its place.
  auto undo = [&] {
    if (replaced)
      ::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE);
    else
      ::renameat2(AT_FDCWD, final_path.c_str(), AT_FDCWD, staging.path.c_str(), RENAME_NOREPLACE);
  };
  try {
    // The version folder's name must be durable before the link that refers to it is made.
    sync_path(versions, true);
    // The link is built under a temporary name because symlink fails on an existing path, while
    // rename replaces "current" in one step. Its target is relative to the data folder.
    const fs::path link_tmp = data_folder / (".current-" + random_suffix());
    if (::symlink(("versions/" + version).c_str(), link_tmp.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot make the current link");
    if (::rename(link_tmp.c_str(), (data_folder / "current").c_str()) != 0) {
      // Saved first, because unlink may change errno.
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

void check_update_archive(int fd, const ArchiveLimits& limits) {
  auto reader = open_reader(fd);
  archive_entry* entry = nullptr;
  CheckedTree tree;
  std::uint64_t unpacked = 0;
  int rc;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const auto parts = safe_path(name.c_str());
    // Keyed by the cleaned path, so "a/b" and "./a//b" count as the same entry and the second is
    // refused as a duplicate.
    const auto path = joined(parts, parts.size());
    // libarchive reports a hard link in a field of its own and not as a file type, so the switch
    // below would not catch it.
    if (archive_entry_hardlink(entry)) throw std::runtime_error("hard link in the archive: " + name);
    if (tree.size() >= limits.max_entries)
      throw std::runtime_error("the archive has more than " + std::to_string(limits.max_entries) + " entries");
    CheckedEntry checked{archive_entry_filetype(entry), (archive_entry_perm(entry) & 0100) != 0, {}};
    switch (checked.type) {
      case AE_IFREG: {
        const auto size = archive_entry_size(entry);
        // A missing or negative size counts as 0; unpack counts the real bytes again.
        unpacked += size > 0 ? static_cast<std::uint64_t>(size) : 0;
        if (unpacked > limits.max_unpacked_bytes)
          throw std::runtime_error("the archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) +
                                   " bytes");
        break;
      }
      case AE_IFDIR:
        break;
      case AE_IFLNK:
        checked.link_target = archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "";
        break;
      default:
        throw std::runtime_error("unsupported entry in the archive: " + name);
    }
    if (!tree.emplace(path, std::move(checked)).second) throw std::runtime_error("duplicate path in the archive: " + name);
  }
  if (rc != ARCHIVE_EOF)
    throw std::runtime_error("unreadable archive: " + error_text(reader.get()));
  // Runs after the whole archive is read, since a link may come later than the entries that pass
  // through it or point at it.
  for (const auto& [path, checked] : tree) {
    check_folders_of(tree, path);
    if (checked.type == AE_IFLNK) check_link_target(tree, path, checked.link_target);
  }
  for (const char* program : kUpdatePrograms) {
    // The key has no slash, so only an entry at the top matches, and a link under that name fails
    // the type test.
    const auto found = tree.find(program);
    if (found == tree.end() || found->second.type != AE_IFREG || !found->second.executable)
      throw std::runtime_error(std::string("the archive has no executable ") + program);
  }
}

void install_update_archive(int fd, const fs::path& data_folder, const std::string& version,
                            const ArchiveLimits& limits) {
  const fs::path versions = data_folder / "versions";
  std::error_code ec;
  // Remembered so that a failed first install does not leave an empty "versions" folder behind,
  // while one that was there before stays.
  const bool had_versions = fs::exists(versions, ec);
  try {
    install_into(fd, data_folder, versions, version, limits);
  } catch (...) {
    if (!had_versions) fs::remove(versions, ec);  // only when still empty
    throw;
  }
}

}  // namespace zorvi::shell::update
