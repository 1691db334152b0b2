#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <map>
#include <utility>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Where a large static body can leave from with sendfile, so that the kernel
// hands file pages to the socket instead of the bytes being copied out of the
// process for every answer.
struct BodySource {
  int file;
  off_t offset;
};

// Finds a file for each large body: the file the body is mapped from when it
// lies in a read-only file mapping whose file holds the same bytes (the web
// client packed into the program, or files the serve tool maps), else an
// in-memory file into which the body is copied once. A file on disk keeps
// its pages in the page cache, often in large folios, which the socket takes
// in far fewer pieces than the 4 KiB pages of an in-memory file. Keyed by the
// body's address, so only bodies that live as long as the server (the web
// client's files) may be given. Used on the server's thread only.
class BodyFile {
 public:
  // Bodies this long or longer are worth a sendfile; shorter ones cost
  // fewer system calls as one copying send with their head.
  static constexpr std::size_t kThreshold = 16 * 1024;

  BodyFile();

  // Nothing when `body` is shorter than the threshold or neither file can
  // hold it (the answer is then copied as before).
  std::optional<BodySource> source_of(std::string_view body);

 private:
  std::optional<BodySource> mapped_source(std::string_view body);
  std::optional<BodySource> copied_source(std::string_view body);

  common::UniqueFd copies_;
  off_t copies_size_ = 0;
  std::map<std::pair<const char*, std::size_t>, BodySource> sources_;
  std::map<std::pair<dev_t, ino_t>, common::UniqueFd> mapped_files_;
};

}  // namespace zorvi::shell
