// Terminal streams: the first bytes a child writes on standard error.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvi::bridge::terminal {

// Keeps the first `cap` bytes written and drops the rest; writing never
// fails, so a chatty child is never blocked or broken by it.
class CappedBuffer {
 public:
  explicit CappedBuffer(std::size_t cap = 4096) : cap_(cap) {}
  std::size_t write(std::string_view bytes) {
    if (buf_.size() < cap_) buf_.append(bytes.substr(0, cap_ - buf_.size()));
    return bytes.size();
  }
  const std::string& str() const { return buf_; }

 private:
  std::size_t cap_;
  std::string buf_;
};

}  // namespace zorvi::bridge::terminal
