/*
 * Checks the pieces the front door is built from, without a running server: token comparison, JSON
 * error text and the handling of encoded paths.
 */
#include <gtest/gtest.h>

#include "server/desktop_bridge.hpp"
#include "http/http_exchange.hpp"
#include "http/json_escape.hpp"
#include "http/path_escape.hpp"

using namespace zorvi::bridge;

TEST(FrontDoor, TokenComparison) {
  const std::string token(64, 'a');
  EXPECT_TRUE(token_matches(token, token));
  // The same length with only the last byte different, so the comparison has to reach the end.
  EXPECT_FALSE(token_matches(token, token.substr(0, 63) + "b"));
  EXPECT_FALSE(token_matches(token, token + "a"));
  EXPECT_FALSE(token_matches(token, ""));
  EXPECT_FALSE(token_matches("", ""));  // an empty configured token admits nobody
}

TEST(FrontDoor, JsonIsCompactWithHtmlEscapes) {
  EXPECT_EQ(json_text({{"error", "<a> & b"}}), "{\"error\":\"\\u003ca\\u003e \\u0026 b\"}\n");
  EXPECT_EQ(json_text({{"error", "line\u2028sep"}}), "{\"error\":\"line\\u2028sep\"}\n");
  // A byte that is not valid UTF-8 comes out as the replacement character instead of failing.
  EXPECT_EQ(json_text({{"error", std::string("bad \xff byte")}}), "{\"error\":\"bad \xef\xbf\xbd byte\"}\n");
}

TEST(FrontDoor, RawPathsStayEncoded) {
  EXPECT_EQ(strip_raw_prefix("/gateway/hosts/h/a%20b", "/gateway/", "hosts/h/a b"), "/hosts/h/a%20b");
  // The prefix's own slash may arrive encoded, and it is still removed.
  EXPECT_EQ(strip_raw_prefix("/gateway%2Fhosts/h/x", "/gateway/", "hosts/h/x"), "/hosts/h/x");
  EXPECT_EQ(raw_remainder("/hosts/h/v1/a%2Fb%3F", "/hosts/", "h", "v1/a/b?"), "v1/a%2Fb%3F");
  EXPECT_EQ(raw_remainder("/hosts/h%2Fx/y", "/hosts/", "h", "x/y"), "x/y");
  EXPECT_TRUE(has_control_bytes("a\nb"));
  EXPECT_FALSE(has_control_bytes("a b"));
  EXPECT_EQ(decode_path("%2e%2E"), "..");
  // A malformed escape gives no path at all, which is distinct from an empty one.
  EXPECT_EQ(decode_path("%zz"), std::nullopt);
  EXPECT_EQ(decode_query_component("a+b%21"), "a b!");
}
