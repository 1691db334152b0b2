#include "body_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace zorvi::shell {

BodyFile::BodyFile() : file_(::memfd_create("zorvi-web-bodies", MFD_CLOEXEC)) {}

std::optional<off_t> BodyFile::offset_of(std::string_view body) {
  if (body.size() < kThreshold || !file_) return std::nullopt;
  if (auto found = offsets_.find({body.data(), body.size()}); found != offsets_.end()) return found->second;
  const off_t at = size_;
  std::size_t written = 0;
  while (written < body.size()) {
    ssize_t n = ::pwrite(file_.get(), body.data() + written, body.size() - written, at + static_cast<off_t>(written));
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Out of memory for the file: what was written stays unused.
      size_ = at + static_cast<off_t>(written);
      return std::nullopt;
    }
  }
  size_ = at + static_cast<off_t>(body.size());
  offsets_.emplace(std::pair{body.data(), body.size()}, at);
  return at;
}

}  // namespace zorvi::shell
