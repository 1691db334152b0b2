/*
 * Opens a regular file and hands it out as a byte source that is read in pieces. open_file_source
 * looks at the path, opens it, looks again at the descriptor and fixes the size; a refusal comes
 * back as text, not as an exception. The source then keeps the descriptor for its lifetime, and
 * its read does throw, so callers have to catch.
 */
#include "clipboard/file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zorvi::shell {
namespace {

std::string failure(const std::string& path, const char* reason) { return path + ": " + reason; }

const char* not_regular(mode_t mode) { return S_ISDIR(mode) ? std::strerror(EISDIR) : "Not a regular file"; }

// The size seen at opening is the answer's size: a file that grows
// meanwhile is cut there, one that shrinks fails.
class FileSource : public platform::ByteSource {
 public:
  FileSource(std::string path, common::UniqueFd fd, std::uint64_t size,
             std::function<std::optional<std::string>()> still_valid)
      : path_(std::move(path)), fd_(std::move(fd)), size_(size), still_valid_(std::move(still_valid)) {}

  std::uint64_t size() const override { return size_; }

  std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) override {
    // This also keeps size_ - offset below from wrapping around.
    if (offset >= size_) return {};
    // The last piece is cut at the fixed size: with size 10, offset 8 and length 5 it is 2 bytes
    // long.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
    std::size_t got = 0;
    while (got < bytes.size()) {
      // pread may deliver less than asked, hence the loop. It takes its position as an argument,
      // so pieces can be read in any order.
      const ssize_t n = ::pread(fd_.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(failure(path_, std::strerror(errno)));
      if (n == 0) throw std::runtime_error(failure(path_, "the file became shorter while it was read"));
      got += static_cast<std::size_t>(n);
    }
    return bytes;
  }

  std::optional<std::string> still_valid() override { return still_valid_ ? still_valid_() : std::nullopt; }

 private:
  const std::string path_;
  const common::UniqueFd fd_;
  const std::uint64_t size_;
  const std::function<std::optional<std::string>()> still_valid_;
};

}  // namespace

std::variant<std::shared_ptr<platform::ByteSource>, std::string> open_file_source(
    const std::string& path, std::function<std::optional<std::string>()> still_valid) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failure(path, not_regular(info.st_mode));
  // Non-blocking open and a second look at what was opened: the name may
  // have been swapped for a FIFO since the check above.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return failure(path, std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0) return failure(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failure(path, not_regular(info.st_mode));
  // A file of exactly the limit passes; one byte more is refused.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxClipboardFileBytes) return failure(path, std::strerror(EFBIG));
  return std::make_shared<FileSource>(path, std::move(fd), static_cast<std::uint64_t>(info.st_size),
                                      std::move(still_valid));
}

}  // namespace zorvi::shell
