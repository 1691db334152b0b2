#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <map>
#include <utility>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Large static bodies copied once into an in-memory file, so that they can
// leave with sendfile: the kernel then hands the file's pages to the socket
// instead of copying the bytes out of the process for every answer. Keyed by
// the body's address, so only bodies that live as long as the server (the
// web client's files) may be given. Used on the server's thread only.
class BodyFile {
 public:
  // Bodies this long or longer are worth a sendfile; shorter ones cost
  // fewer system calls as one copying send with their head.
  static constexpr std::size_t kThreshold = 16 * 1024;

  BodyFile();

  // Where `body` lies in the file, copying it there on first use; nothing
  // when it is shorter than the threshold or the file cannot hold it (the
  // answer is then copied as before).
  std::optional<off_t> offset_of(std::string_view body);
  int fd() const noexcept { return file_.get(); }

 private:
  common::UniqueFd file_;
  off_t size_ = 0;
  std::map<std::pair<const char*, std::size_t>, off_t> offsets_;
};

}  // namespace zorvi::shell
