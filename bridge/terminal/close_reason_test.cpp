/*
 * Checks the two helpers that bound text from a child or a peer: close reasons against a table of
 * exact results and then generated bytes, and the capped buffer against a run of writes that
 * crosses its limit.
 */
#include "close_reason.hpp"

#include <gtest/gtest.h>

#include <string>

#include "capped_buffer.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::bridge::terminal {
namespace {

TEST(TruncateCloseReason, Table) {
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  // The two euro cases sit on either side of the limit: after 119 letters the character fills
  // bytes 119 to 121, so the cut moves back to 119; after 117 it ends at byte 119 and stays.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"short", "  pane exited \n", "pane exited"},
      {"120 bytes kept", std::string(120, 'a'), std::string(120, 'a')},
      {"200 bytes cut", std::string(200, 'b'), std::string(120, 'b')},
      {"character across the cut is dropped", std::string(119, 'c') + euro + "tail", std::string(119, 'c')},
      {"character ending at the cut is kept", std::string(117, 'c') + euro + "tail", std::string(117, 'c') + euro},
      {"invalid bytes in a short reason", "bad \xff\xfe end", "bad \xef\xbf\xbd\xef\xbf\xbd end"},
      {"lone continuation byte", "\x80", "\xef\xbf\xbd"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    auto got = truncate_close_reason(c.in);
    EXPECT_EQ(got, c.out) << c.name;
    EXPECT_TRUE(zorvi::common::is_valid_utf8(got)) << c.name;
    EXPECT_LE(got.size(), 123u) << c.name;
  }
  // Any bytes at all: always valid and short enough for a close frame.
  for (int seed = 0; seed < 200; ++seed) {
    std::string junk;
    // 131 is odd, so 256 steps in a row visit every byte value; the longest input is 597 bytes.
    for (int i = 0; i < seed * 3; ++i) junk += char((i * 131 + seed * 17) & 0xff);
    auto got = truncate_close_reason(junk);
    EXPECT_TRUE(zorvi::common::is_valid_utf8(got));
    EXPECT_LE(got.size(), 120u);
  }
}

TEST(CappedBuffer, KeepsTheFirstBytesAndNeverFails) {
  CappedBuffer b(10);
  EXPECT_EQ(b.write("hello "), 6u);
  // Only "worl" fits in the 4 bytes left, yet the full 15 are reported as written.
  EXPECT_EQ(b.write("world, and more"), 15u);
  EXPECT_EQ(b.write("x"), 1u);
  EXPECT_EQ(b.str(), "hello worl");
}

}  // namespace
}  // namespace zorvi::bridge::terminal
