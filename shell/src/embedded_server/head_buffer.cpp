/*
 * Doubles the read buffer when full and looks for the head's end after each read.
 */
#include "head_buffer.hpp"

#include <algorithm>

#include "request_head.hpp"

namespace zorvi::shell {

std::span<char> HeadBuffer::space() {
  if (length_ == bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, bytes_.size() + 64));
  return {bytes_.data() + length_, bytes_.size() - length_};
}

bool HeadBuffer::commit(std::size_t n) {
  // Backs up three bytes, since the head's end may straddle two reads.
  std::size_t from = length_ >= 3 ? length_ - 3 : 0;
  length_ += n;
  head_end_ = find_head_end(std::string_view(bytes_.data(), length_), from);
  return head_end_ != std::string::npos;
}

}  // namespace zorvi::shell
