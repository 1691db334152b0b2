#include "clipboard/read_regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {
namespace {

std::string failure(const std::string& path, const char* reason) { return path + ": " + reason; }

const char* not_regular(mode_t mode) {
  return S_ISDIR(mode) ? std::strerror(EISDIR) : "Not a regular file";
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failure(path, not_regular(info.st_mode));
  // Non-blocking open and a second look at what was opened: the name may
  // have been swapped for a FIFO since the check above.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return failure(path, std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0) return failure(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failure(path, not_regular(info.st_mode));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(path, std::strerror(errno));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace zorvi::shell
