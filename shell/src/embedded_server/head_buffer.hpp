#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zorvi::shell {

// A request head as read so far, and the bytes after it.
class HeadBuffer {
 public:
  static constexpr std::size_t limit = 65535;

  // True once more than `limit` bytes came without the blank line.
  bool over_limit() const noexcept { return length_ > limit; }
  // Room for the next read.
  std::span<char> space();
  // Counts `n` more bytes; true once the head is complete.
  bool commit(std::size_t n);

  std::string_view head() const noexcept { return {bytes_.data(), head_end_}; }
  std::string_view after_head() const noexcept { return {bytes_.data() + head_end_, length_ - head_end_}; }

 private:
  std::string bytes_ = std::string(2048, '\0');
  std::size_t length_ = 0;
  std::size_t head_end_ = std::string::npos;
};

}  // namespace zorvi::shell
