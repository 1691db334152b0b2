#include "body_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zorvi::shell {

namespace {

struct Mapping {
  std::uintptr_t start = 0, end = 0;
  off_t offset = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

// The read-only file mapping that holds all of [begin, end), if any.
std::optional<Mapping> mapping_holding(std::uintptr_t begin, std::uintptr_t end) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    Mapping m;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    unsigned major_number = 0, minor_number = 0;
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %llx %x:%x %llu %n", &m.start, &m.end, perms,
                    &offset, &major_number, &minor_number, &inode, &path_at) < 7)
      continue;
    if (begin < m.start || end > m.end) continue;
    // A writable mapping, or one without a file, may hold other bytes than
    // any file; a deleted file cannot be opened again.
    if (perms[0] != 'r' || perms[1] != '-' || inode == 0 || path_at <= 0) return std::nullopt;
    m.path = line.substr(static_cast<std::size_t>(path_at));
    if (!m.path.starts_with('/') || m.path.ends_with(" (deleted)")) return std::nullopt;
    m.offset = static_cast<off_t>(offset);
    m.device = makedev(major_number, minor_number);
    m.inode = static_cast<ino_t>(inode);
    return m;
  }
  return std::nullopt;
}

// The file holds `body` at `offset`: a mapping made read-only after it was
// written (relocated data, for one) differs from its file.
bool file_holds(int fd, off_t offset, std::string_view body) {
  std::vector<char> chunk(1 << 16);
  std::size_t done = 0;
  while (done < body.size()) {
    std::size_t want = std::min(chunk.size(), body.size() - done);
    ssize_t n = ::pread(fd, chunk.data(), want, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (std::memcmp(chunk.data(), body.data() + done, static_cast<std::size_t>(n)) != 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

BodyFile::BodyFile() : copies_(::memfd_create("zorvi-web-bodies", MFD_CLOEXEC)) {}

std::optional<BodySource> BodyFile::source_of(std::string_view body) {
  if (body.size() < kThreshold) return std::nullopt;
  if (auto found = sources_.find({body.data(), body.size()}); found != sources_.end()) return found->second;
  auto source = mapped_source(body);
  if (!source) source = copied_source(body);
  if (source) sources_.emplace(std::pair{body.data(), body.size()}, *source);
  return source;
}

std::optional<BodySource> BodyFile::mapped_source(std::string_view body) {
  const auto begin = reinterpret_cast<std::uintptr_t>(body.data());
  auto mapping = mapping_holding(begin, begin + body.size());
  if (!mapping) return std::nullopt;
  auto& file = mapped_files_[{mapping->device, mapping->inode}];
  if (!file) {
    // The path may name another file by now: only the mapped one will do.
    common::UniqueFd opened(::open(mapping->path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!opened || ::fstat(opened.get(), &info) != 0 || info.st_dev != mapping->device ||
        info.st_ino != mapping->inode) {
      mapped_files_.erase({mapping->device, mapping->inode});
      return std::nullopt;
    }
    file = std::move(opened);
  }
  const off_t offset = mapping->offset + static_cast<off_t>(begin - mapping->start);
  if (!file_holds(file.get(), offset, body)) return std::nullopt;
  return BodySource{file.get(), offset};
}

std::optional<BodySource> BodyFile::copied_source(std::string_view body) {
  if (!copies_) return std::nullopt;
  const off_t at = copies_size_;
  std::size_t written = 0;
  while (written < body.size()) {
    ssize_t n = ::pwrite(copies_.get(), body.data() + written, body.size() - written, at + static_cast<off_t>(written));
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Out of memory for the file: what was written stays unused.
      copies_size_ = at + static_cast<off_t>(written);
      return std::nullopt;
    }
  }
  copies_size_ = at + static_cast<off_t>(body.size());
  return BodySource{copies_.get(), at};
}

}  // namespace zorvi::shell
