/*
 * Pins down the head parsing with tables of inputs and expected results, and the UTF-8 check with
 * well-formed samples and several kinds of malformed ones.
 */
#include "embedded_server/request_head.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

TEST(RequestPath, FromTargetForms) {
  struct Case {
    std::string_view target, path;
  } cases[] = {
      {"/", "/"},
      {"/session/main?view=chat", "/session/main"},
      {"/assets/%2e%2e/x", "/assets/%2e%2e/x"},  // never decoded
      {"/a?b?c", "/a"},
      {"http://127.0.0.1:9/index.html", "/index.html"},
      {"http://127.0.0.1:9", "/"},
      {"HTTP://LOCALHOST:9/x?y", "/x"},
      {"*", "*"},
      {"", ""},
      {"relative/path?q", "relative/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_path(c.target), c.path) << c.target;
}

TEST(RequestLine, SplitsOnRunsOfWhiteSpace) {
  struct Case {
    std::string_view head, method, target;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/"},
      {"  GET\t\t/x   HTTP/1.1 extra\r\n\r\n", "GET", "/x"},
      {"\r\nHost: x\r\n\r\n", "", ""},
      {"DELETE\r\n\r\n", "DELETE", ""},
  };
  // The third head starts with a line break, so its first line is empty and "Host:" must not be
  // taken for the method.
  for (const auto& c : cases) {
    RequestLine line = parse_request_line(c.head);
    EXPECT_EQ(line.method, c.method) << c.head;
    EXPECT_EQ(line.target, c.target) << c.head;
  }
}

TEST(Utf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(common::is_valid_utf8("plain ascii"));
  // One sequence each of two, three and four bytes, after plain ASCII.
  EXPECT_TRUE(common::is_valid_utf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_FALSE(common::is_valid_utf8("\xff"));
  EXPECT_FALSE(common::is_valid_utf8("\xc3"));              // cut short
  EXPECT_FALSE(common::is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(common::is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(common::is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

TEST(HeadEnd, FoundAcrossSearchRestarts) {
  std::string buffer = "GET / HTTP/1.1\r\n\r\nbody";
  EXPECT_EQ(find_head_end(buffer), 18u);
  EXPECT_EQ(find_head_end(buffer, 14), 18u);
  // The separator fills bytes 14 to 17, so a search from 15 sees only its last three bytes and
  // misses it. A caller that restarts must not begin past the separator's first byte.
  EXPECT_EQ(find_head_end(buffer, 15), std::string::npos);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\n\r"), std::string::npos);
}

}  // namespace
}  // namespace zorvi::shell
