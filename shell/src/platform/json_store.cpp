/*
 * Loads a JSON object from disk into memory and writes it back whole. Opening checks the file
 * type, the reported size, the bytes read and then the syntax, and data_ is replaced once all of
 * these have passed. Saving serialises data_ and hands the text to the atomic writer, which fills
 * a temporary file and renames it over the target.
 */
#include "platform/json_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::platform {

JsonStore JsonStore::open(std::filesystem::path path, std::uint64_t max_bytes) {
  JsonStore store;
  store.path_ = std::move(path);
  const auto failed = [&store](const char* what) {
    return std::runtime_error(std::string(what) + " " + store.path_.string() + ": " + std::strerror(errno));
  };
  // O_NONBLOCK lets the open of a FIFO return at once, so that the file type check below can
  // reject it.
  common::UniqueFd fd(::open(store.path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // The path is already set, so a later save() creates the file.
    if (errno == ENOENT) return store;
    throw failed("cannot read");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw failed("cannot read");
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(store.path_.string() + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    throw Unusable(store.path_.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failed("cannot read");
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // The file may have grown since fstat, so the limit is applied again to what was really read.
    // Exactly max_bytes still passes.
    if (content.size() > max_bytes)
      throw Unusable(store.path_.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  }
  // With exceptions off, a syntax error comes back as a discarded value.
  auto parsed = nlohmann::ordered_json::parse(content, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw Unusable(store.path_.string() + " is not a JSON object");
  store.data_ = std::move(parsed);
  return store;
}

void JsonStore::save() const { write_file_atomic(path_, data_.dump(2)); }

void write_file_atomic(const std::filesystem::path& path, const std::string& content) {
  auto fail = [&](const char* what) {
    throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
  };
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::random_device rd;
  auto temp = path;
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  common::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) fail("cannot create a temporary file for");
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlink(temp.c_str());
      fail("cannot write");
    }
    // A write may take only part: with 10 bytes left and 4 taken, the next round starts at the
    // fifth byte with 6 left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data has to be on disk before the rename makes it visible. release() gives up the
  // descriptor so that UniqueFd does not close it a second time.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    ::unlink(temp.c_str());
    fail("cannot write");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    fail("cannot replace");
  }
}

}  // namespace zorvi::shell::platform
