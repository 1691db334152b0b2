// The relay against stand-in upstreams that record the exact bytes they get.
#include <gtest/gtest.h>

#include "embedded_server/server.hpp"
#include "test_support.hpp"

namespace zorvi::shell {
namespace {

using testing::StandInUpstream;

constexpr std::string_view upstream_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
constexpr std::string_view token = "b7e1c0ffee";

std::string bad_gateway(std::string_view error) {
  std::string body = R"({"error":"gateway unavailable: )" + std::string(error) + "\"}";
  return "HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) +
         "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n" + body;
}

// A server whose daemon and bridge are stand-ins (or closed ports).
struct Relay {
  std::unique_ptr<EmbeddedServer> server;
  std::string port;

  Relay(std::uint16_t daemon_port, std::optional<std::uint16_t> bridge_port) {
    EmbeddedServerConfig config;
    config.assets = make_tree_lookup(testing::test_tree());
    config.daemon.port(daemon_port);
    if (bridge_port) {
      BridgeEndpoint endpoint{"127.0.0.1:" + std::to_string(*bridge_port), std::string(token)};
      config.bridge_endpoint = [endpoint] { return std::optional(endpoint); };
    }
    auto started = EmbeddedServer::start(std::move(config));
    EXPECT_TRUE(started.server) << started.error;
    server = std::move(started.server);
    port = std::to_string(server->port());
  }
  std::string send(const std::string& request) { return testing::exchange(server->port(), request); }
};

struct RewriteCase {
  std::string name;
  std::string request;   // "{port}" stands for the server's port
  std::string daemon;    // what the daemon receives
  std::string bridge;    // what the bridge receives, for eligible requests
};

std::string with_port(std::string text, const std::string& port) {
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

TEST(Relay, RewritesHeadsExactly) {
  const std::string up = "127.0.0.1:24544";
  RewriteCase cases[] = {
      {"host and origin in any letter case, keep-alive lines dropped",
       "GET /gateway/v1/sessions HTTP/1.1\r\nHOST: LOCALHOST:{port}\r\nconnection: keep-alive\r\n"
       "Keep-Alive: timeout=5\r\norigin: http://127.0.0.1:{port}\r\nAccept: */*\r\n\r\n",
       "GET /gateway/v1/sessions HTTP/1.1\r\nHost: " + up + "\r\nOrigin: http://" + up +
           "\r\nAccept: */*\r\nConnection: close\r\n\r\n",
       ""},
      {"repeated headers: each origin replaced, others kept in order",
       "POST /v1/things?x=1 HTTP/1.1\r\nX-A: 1\r\nHost:localhost:{port}\r\nOrIgIn: zorvi://localhost\r\n"
       "X-A: 2\r\nOrigin:   zorvi://localhost  \r\nCONNECTION: close\r\nConnection: TE\r\n\r\n",
       "POST /v1/things?x=1 HTTP/1.1\r\nX-A: 1\r\nHost: " + up + "\r\nOrigin: http://" + up +
           "\r\nX-A: 2\r\nOrigin: http://" + up + "\r\nConnection: close\r\n\r\n",
       ""},
      {"token: the client's copy goes to the daemon, the bridge gets only ours",
       "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nx-zorvi-bridge-token: forged\r\nHost: 127.0.0.1:{port}\r\n\r\n",
       "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nx-zorvi-bridge-token: forged\r\nHost: " + up +
           "\r\nConnection: close\r\n\r\n",
       "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nHost: " + up + "\r\nX-Zorvi-Bridge-Token: " +
           std::string(token) + "\r\nConnection: close\r\n\r\n"},
      {"websocket upgrade keeps its connection lines",
       "GET /gateway/v1/pty?host=build-box HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: Upgrade\r\n"
       "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "GET /gateway/v1/pty?host=build-box HTTP/1.1\r\nHost: " + up +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n",
       "GET /gateway/v1/pty?host=build-box HTTP/1.1\r\nHost: " + up +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nX-Zorvi-Bridge-Token: " + std::string(token) + "\r\n\r\n"},
      {"body bytes after the head follow the new head",
       "POST /gateway/v1/hosts/forward HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 27\r\n\r\n"
       "{\"target\":\"box\",\"port\":80}\n",
       "POST /gateway/v1/hosts/forward HTTP/1.1\r\nHost: " + up +
           "\r\nContent-Length: 27\r\nConnection: close\r\n\r\n{\"target\":\"box\",\"port\":80}\n",
       "POST /gateway/v1/hosts/forward HTTP/1.1\r\nHost: " + up + "\r\nContent-Length: 27\r\nX-Zorvi-Bridge-Token: " +
           std::string(token) + "\r\nConnection: close\r\n\r\n{\"target\":\"box\",\"port\":80}\n"},
  };

  StandInUpstream daemon{std::string(upstream_reply)};
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay to_daemon(daemon.port(), bridge.port());
  Relay to_bridge(testing::closed_port(), bridge.port());
  std::size_t daemon_count = 0, bridge_count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_daemon.send(with_port(c.request, to_daemon.port)), upstream_reply);
    ASSERT_TRUE(daemon.wait_for(++daemon_count));
    EXPECT_EQ(daemon.received().back(), c.daemon);

    std::string via_bridge = to_bridge.send(with_port(c.request, to_bridge.port));
    if (c.bridge.empty()) {
      EXPECT_EQ(via_bridge, bad_gateway("Connection refused"));
    } else {
      EXPECT_EQ(via_bridge, upstream_reply);
      ASSERT_TRUE(bridge.wait_for(++bridge_count));
      EXPECT_EQ(bridge.received().back(), c.bridge);
    }
  }
  EXPECT_EQ(bridge.connections(), static_cast<int>(bridge_count)) << "the bridge is used only when the daemon is absent";
}

TEST(Relay, NeitherUpstreamAnswers502WithBody) {
  Relay relay(testing::closed_port(), testing::closed_port());
  for (std::string method : {"GET", "HEAD", "DELETE"}) {
    for (std::string target : {"/v1/version", "/events", "/gateway/v1/pty?host=box", "/gateway/v1/pty?host="}) {
      EXPECT_EQ(relay.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port + "\r\n\r\n"),
                bad_gateway("Connection refused"))
          << method << " " << target;
    }
  }
  Relay no_bridge(testing::closed_port(), std::nullopt);
  EXPECT_EQ(no_bridge.send("GET /gateway/hosts/x/y HTTP/1.1\r\nHost: 127.0.0.1:" + no_bridge.port + "\r\n\r\n"),
            bad_gateway("no bridge is running"));
}

TEST(Relay, ForeignPagesNeverReachTheBridge) {
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay relay(testing::closed_port(), bridge.port());
  std::string upgrade =
      " HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  std::string cross_site = "GET /gateway/v1/pty?host=box" + upgrade + "Host: 127.0.0.1:" + relay.port +
                           "\r\nOrigin: https://attacker.example\r\n\r\n";
  std::string rebinding = "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nHost: attacker.example:" + relay.port +
                          "\r\n\r\n";
  EXPECT_NE(relay.send(cross_site).find("403 Forbidden"), std::string::npos);
  EXPECT_NE(relay.send(rebinding).find("403 Forbidden"), std::string::npos);
  EXPECT_EQ(bridge.connections(), 0);
}

TEST(Relay, UpgradedConnectionCopiesBothWaysUntilBothClose) {
  // The upstream answers the switch as soon as it has the head, then echoes.
  StandInUpstream daemon{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                         StandInUpstream::AnswerAt::head};
  Relay relay(daemon.port(), std::nullopt);
  std::string request = "GET /v1/pty HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\nframe-1";
  std::string got = testing::exchange(relay.server->port(), request, 7);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << got;
  ASSERT_TRUE(daemon.wait_for(1));
  EXPECT_TRUE(daemon.received()[0].ends_with("\r\n\r\nframe-1")) << daemon.received()[0];
}

}  // namespace
}  // namespace zorvi::shell
