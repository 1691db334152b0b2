/*
 * Pins the front door's helpers: the token comparison, the JSON text and the path handling, all
 * called directly with no connection.
 */
#include <gtest/gtest.h>

#include "desktop_bridge.hpp"
#include "http_exchange.hpp"
#include "json_escape.hpp"
#include "path_escape.hpp"

using namespace hostproxy;

TEST(FrontDoor, TokenComparison) {
  const std::string token(64, 'a');
  EXPECT_TRUE(tokenMatches(token, token));
  // Same length with only the last byte different, so the loop must reach the end.
  EXPECT_FALSE(tokenMatches(token, token.substr(0, 63) + "b"));
  EXPECT_FALSE(tokenMatches(token, token + "a"));
  EXPECT_FALSE(tokenMatches(token, ""));
  EXPECT_FALSE(tokenMatches("", ""));  // an empty configured token admits nobody
}

TEST(FrontDoor, JsonIsCompactWithHtmlEscapes) {
  EXPECT_EQ(json_text({{"error", "<a> & b"}}), "{\"error\":\"\\u003ca\\u003e \\u0026 b\"}\n");
  EXPECT_EQ(json_text({{"error", "line\u2028sep"}}), "{\"error\":\"line\\u2028sep\"}\n");
  // 0xff is never valid in UTF-8, so it becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(json_text({{"error", std::string("bad \xff byte")}}), "{\"error\":\"bad \xef\xbf\xbd byte\"}\n");
}

TEST(FrontDoor, RawPathsStayEncoded) {
  EXPECT_EQ(stripRawPrefix("/gateway/hosts/h/a%20b", "/gateway/", "hosts/h/a b"), "/hosts/h/a%20b");
  EXPECT_EQ(stripRawPrefix("/gateway%2Fhosts/h/x", "/gateway/", "hosts/h/x"), "/hosts/h/x");
  // Re-encoding would give "v1/a/b%3F" and lose the escaped slash.
  EXPECT_EQ(rawRemainder("/hosts/h/v1/a%2Fb%3F", "/hosts/", "h", "v1/a/b?"), "v1/a%2Fb%3F");
  // The first segment decodes to "h/x", not "h", so the decoded rest is used.
  EXPECT_EQ(rawRemainder("/hosts/h%2Fx/y", "/hosts/", "h", "x/y"), "x/y");
  EXPECT_TRUE(hasControlBytes("a\nb"));
  EXPECT_FALSE(hasControlBytes("a b"));
  EXPECT_EQ(decode_path("%2e%2E"), "..");
  EXPECT_EQ(decode_path("%zz"), std::nullopt);
  EXPECT_EQ(decode_query_component("a+b%21"), "a b!");
}
