#include "platform/json_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::platform {

JsonStore JsonStore::open(std::filesystem::path path) {
  JsonStore store;
  store.path_ = std::move(path);
  std::error_code ec;
  if (!std::filesystem::exists(store.path_, ec) && !ec) return store;
  std::ifstream in(store.path_, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + store.path_.string() + ": " + std::strerror(errno));
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = nlohmann::ordered_json::parse(buffer.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    throw std::runtime_error(store.path_.string() + " is not a JSON object");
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
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    ::unlink(temp.c_str());
    fail("cannot write");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    fail("cannot replace");
  }
}

}  // namespace zorvi::platform
