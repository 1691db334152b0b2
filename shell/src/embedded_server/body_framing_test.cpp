/*
 * Runs whole requests' bodies through the framing and compares the bytes taken and the final state
 * with a table. Each row is fed in several piece sizes, since the result must not depend on how
 * the network cuts the stream.
 */
#include "embedded_server/body_framing.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

// Feeds `wire` in pieces of `piece` bytes and returns the bytes taken as
// body and the final state.
std::pair<std::string, BodyFraming::State> frame(std::string_view head, std::string_view wire, std::size_t piece) {
  auto f = BodyFraming::for_head(head);
  std::string body;
  // Stepping by `piece` is right because take() uses up a whole piece as long as the state stays
  // body.
  for (std::size_t at = 0; at < wire.size() && f.state() == BodyFraming::State::body; at += piece) {
    std::string_view part = wire.substr(at, piece);
    body.append(part.substr(0, f.take(part)));
  }
  return {body, f.state()};
}

TEST(BodyFraming, TakesExactlyTheDeclaredBody) {
  using S = BodyFraming::State;
  // Sits directly behind several bodies, so taking one byte too many shows up in the result.
  const std::string next = "GET /smuggled HTTP/1.1\r\nHost: evil\r\n\r\n";
  const std::string chunked = "4\r\nwiki\r\n5;ext=1\r\npedia\r\n0\r\nTrailer: x\r\n\r\n";
  struct Case {
    std::string_view name;
    std::string head;
    std::string wire;
    // The raw bytes taken, chunk sizes and CRLFs included, not the decoded content.
    std::string body;
    S state;
  } cases[] = {
      {"no body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", next, "", S::done},
      {"length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "hello" + next, "hello", S::done},
      {"length zero", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", next, "", S::done},
      {"chunked with trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", chunked + next, chunked,
       S::done},
      {"chunked, upper-case size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "A\r\n0123456789\r\n0\r\n\r\n",
       "A\r\n0123456789\r\n0\r\n\r\n", S::done},
      {"bad size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "zz\r\nhi\r\n0\r\n\r\n", "zz\r\n", S::bad},
      {"no CRLF after data", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "2\r\nhiXX0\r\n\r\n", "2\r\nhi",
       S::bad},
      {"bare LF in size line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "2\nhi\r\n0\r\n\r\n", "2",
       S::bad},
      {"unfinished", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", "short", "short", S::body},
  };
  for (const auto& c : cases) {
    // Size 1 splits every CRLF and size line, 3 puts the cuts elsewhere, and 4096 is longer than
    // each wire, so all of it arrives at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      auto [body, state] = frame(c.head, c.wire, piece);
      EXPECT_EQ(body, c.body) << c.name << " in pieces of " << piece;
      EXPECT_EQ(state, c.state) << c.name << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace zorvi::shell
