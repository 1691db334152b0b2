#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi::shell {

// Where a relayed request's body ends, so that exactly one request reaches
// the upstream: bytes past the declared body (a pipelined request, or
// anything smuggled after it) are never forwarded. The head must already
// have passed the strict head check.
class BodyFraming {
 public:
  enum class State { body, done, bad };

  static BodyFraming for_head(std::string_view head);
  // A body of `length` bytes, or one in chunks (answers use these).
  static BodyFraming of_length(std::uint64_t length);
  static BodyFraming in_chunks();

  // How many leading bytes of `data` belong to the body; the state says
  // whether the body has ended (or its chunk framing is broken) after them.
  std::size_t take(std::string_view data);
  State state() const { return state_; }

 private:
  enum class Chunk { size_line, data, data_cr, data_lf, trailer_line };
  bool chunked_ = false;
  std::uint64_t left_ = 0;  // bytes of the current length or chunk still to come
  Chunk chunk_ = Chunk::size_line;
  std::string line_;  // the chunk-size or trailer line so far
  State state_ = State::done;

  bool end_line();
};

}  // namespace zorvi::shell
