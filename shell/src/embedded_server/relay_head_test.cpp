/*
 * Checks the head functions on plain strings, with no sockets or server involved. Routes and
 * upgrade detection are tested through tables of inputs and expected answers, while the rewrite is
 * compared byte for byte, so header order counts too.
 */
#include "embedded_server/relay_head.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

// Near misses stand beside the matches: a longer name, a trailing slash, another letter case, a
// missing prefix. The fragment rows differ in where "#" falls: after the query it is ignored,
// before it the "?host=x" belongs to the fragment and there is no query.
TEST(BridgeEligible, GatewayFormsOfBridgeRoutes) {
  struct Case {
    std::string_view target;
    bool eligible;
  } cases[] = {
      {"/gateway/hosts/box/v1/version", true},
      {"/gateway/hosts/", true},
      {"/gateway/v1/hosts/forward", true},
      {"/gateway/v1/hosts/forwards", true},
      {"/gateway/v1/hosts/unforward", true},
      {"/gateway/v1/hosts/forwardx", false},
      {"/gateway/v1/pty?host=build-box", true},
      {"/gateway/v1/pty?cols=80&host=a+b", true},
      {"/gateway/v1/pty?host=", false},
      {"/gateway/v1/pty?host", false},
      {"/gateway/v1/pty?host=&host=x", true},
      {"/gateway/v1/pty?&&h%6Fst=x", true},  // names are percent-decoded
      {"/gateway/v1/pty?hostx=1", false},
      {"/gateway/v1/pty", false},
      {"/gateway/v1/pty/?host=x", false},
      {"/gateway/v1/sessions", false},
      {"/hosts/x/v1/version", false},
      {"/v1/pty?host=x", false},
      {"/Gateway/hosts/x", false},
      {"/gateway/v1/pty?host=x#frag", true},
      {"/gateway/v1/pty#?host=x", false},
      {"/gateway/x/../hosts/y", true},  // the URL parser removes dot segments
      {"*", false},
      {"", false},
  };
  // Streams the target so that a failing row can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(is_bridge_eligible(c.target), c.eligible) << c.target;
}

// Covers spaces and tabs around name and value, and lines that end in a bare newline.
TEST(Upgrade, AnyLineNamingWebsocket) {
  struct Case {
    std::string_view head;
    bool upgrade;
  } cases[] = {
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nuPgRaDe :\t WebSocket \r\n\r\n", true},
      {"GET / HTTP/1.1\nUpgrade: websocket\n\n", true},
      {"GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nUpgrade: websocket, h2c\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX-Upgrade: websocket\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_upgrade(c.head), c.upgrade) << c.head;
}

TEST(RewriteHead, AddsHostWhenAbsent) {
  std::string token = "t0k";
  EXPECT_EQ(rewrite_head("GET /v1/x HTTP/1.1\r\nA: b\r\n\r\n", "", false, nullptr),
            "GET /v1/x HTTP/1.1\r\nA: b\r\nHost: 127.0.0.1:24544\r\nConnection: close\r\n\r\n");
  // As an upgrade to the bridge, the request gains the token after the added Host and gets no
  // "Connection: close".
  EXPECT_EQ(rewrite_head("GET /v1/x HTTP/1.1\r\n\r\n", "", true, &token),
            "GET /v1/x HTTP/1.1\r\nHost: 127.0.0.1:24544\r\nX-Zorvi-Bridge-Token: t0k\r\n\r\n");
}

}  // namespace
}  // namespace zorvi::shell
