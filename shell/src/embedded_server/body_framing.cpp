/*
 * Counts how many bytes of a stream belong to one message body, framed by a length or in chunks. A
 * factory sets the framing and the first state; the caller then feeds pieces, cut anywhere, to
 * take() and looks at state() after each. The position is kept between calls, so a size line split
 * over two pieces is still read whole. Chunk sizes, CRLFs and trailers count as body bytes too,
 * and once the state is done or bad no more are taken.
 */
#include "body_framing.hpp"

#include <charconv>

#include "request_head.hpp"

namespace zorvi::shell {
namespace {
// Bounds `line_`, its CR included, so an endless size or trailer line cannot grow it without
// limit.
constexpr std::size_t kMaxLine = 4096;
}

BodyFraming BodyFraming::for_head(std::string_view head) {
  // The state starts as done, so a head with neither header takes no bytes.
  BodyFraming f;
  for_each_header(head, [&](std::string_view name, std::string_view value) {
    if (common::iequals_ascii(name, "transfer-encoding") && common::iequals_ascii(value, "chunked")) {
      f.chunked_ = true;
      f.state_ = State::body;
    } else if (common::iequals_ascii(name, "content-length")) {
      std::uint64_t n = 0;
      std::from_chars(value.data(), value.data() + value.size(), n);
      f.left_ = n;
      if (n > 0) f.state_ = State::body;
    }
  });
  return f;
}

BodyFraming BodyFraming::of_length(std::uint64_t length) {
  BodyFraming f;
  f.left_ = length;
  f.state_ = length > 0 ? State::body : State::done;
  return f;
}

BodyFraming BodyFraming::in_chunks() {
  BodyFraming f;
  f.chunked_ = true;
  f.state_ = State::body;
  return f;
}

// A complete line (without its CRLF) is in `line_`: a chunk size, or a
// trailer line, whose empty form ends the body.
bool BodyFraming::end_line() {
  if (chunk_ == Chunk::trailer_line) {
    if (line_.empty()) state_ = State::done;
    line_.clear();
    return state_ != State::bad;
  }
  // An extension is cut off: "5;ext=1" leaves "5".
  std::string_view size = std::string_view(line_).substr(0, line_.find(';'));
  while (!size.empty() && (size.back() == ' ' || size.back() == '\t')) size.remove_suffix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), n, 16);
  // The number must fill the whole text and fit 64 bits; "zz" and "4x" both fail.
  if (size.empty() || ec != std::errc() || end != size.data() + size.size()) return false;
  line_.clear();
  left_ = n;
  chunk_ = n == 0 ? Chunk::trailer_line : Chunk::data;
  return true;
}

std::size_t BodyFraming::take(std::string_view data) {
  std::size_t used = 0;
  while (state_ == State::body && used < data.size()) {
    std::string_view rest = data.substr(used);
    if (!chunked_) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, rest.size()));
      used += n;
      left_ -= n;
      if (left_ == 0) state_ = State::done;
      continue;
    }
    switch (chunk_) {
      case Chunk::data: {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, rest.size()));
        used += n;
        left_ -= n;
        if (left_ == 0) chunk_ = Chunk::data_cr;
        break;
      }
      case Chunk::data_cr:
      case Chunk::data_lf: {
        char want = chunk_ == Chunk::data_cr ? '\r' : '\n';
        // The wrong byte is not counted: after "2\r\nhi", an "X" leaves 5 bytes taken.
        if (rest.front() != want) {
          state_ = State::bad;
          return used;
        }
        ++used;
        chunk_ = chunk_ == Chunk::data_cr ? Chunk::data_lf : Chunk::size_line;
        break;
      }
      case Chunk::size_line:
      case Chunk::trailer_line: {
        char c = rest.front();
        ++used;
        if (c == '\n') {
          if (line_.empty() || line_.back() != '\r') {
            state_ = State::bad;
            return used - 1;
          }
          line_.pop_back();
          if (!end_line()) {
            // Here the whole line counts as taken, "zz\r\n" as 4 bytes, unlike the other bad
            // cases.
            state_ = State::bad;
            return used;
          }
        } else if (line_.size() >= kMaxLine || (c != '\r' && !line_.empty() && line_.back() == '\r')) {
          // The line is full, or its CR was followed by something other than LF; `c` is left out
          // of the count.
          state_ = State::bad;
          return used - 1;
        } else {
          line_.push_back(c);
        }
        break;
      }
    }
  }
  return used;
}

}  // namespace zorvi::shell
