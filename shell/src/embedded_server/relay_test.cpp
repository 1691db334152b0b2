// The relay against stand-in upstreams that record the exact bytes they get.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "embedded_server/server.hpp"
#include "embedded_server/peer_owner.hpp"
#include "other_user_listener.hpp"
#include "test_support.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {
namespace {

using testing::StandInUpstream;

constexpr std::string_view upstream_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
constexpr std::string_view token = "b7e1c0ffee";

// What the client gets of an upstream answer on the app's origin: no
// relayed document may run as the app.
std::string sandboxed(std::string_view reply) {
  std::string out(reply);
  out.insert(out.find("\r\n\r\n") + 2, "Content-Security-Policy: sandbox\r\n");
  return out;
}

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

  Relay(std::uint16_t daemon_port, std::optional<std::uint16_t> bridge_port,
        std::chrono::milliseconds answer_limit = std::chrono::seconds(60),
        const std::function<void(EmbeddedServerConfig&)>& adjust = {}) {
    EmbeddedServerConfig config;
    config.relay_answer_timeout = answer_limit;
    if (adjust) adjust(config);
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
           "\r\nAccept: */*\r\n\r\n",
       ""},
      {"repeated headers: each origin replaced, others kept in order",
       "POST /v1/things?x=1 HTTP/1.1\r\nX-A: 1\r\nHost:localhost:{port}\r\nOrIgIn: zorvi://localhost\r\n"
       "X-A: 2\r\nOrigin:   zorvi://localhost  \r\nCONNECTION: close\r\nConnection: TE\r\n\r\n",
       "POST /v1/things?x=1 HTTP/1.1\r\nX-A: 1\r\nHost: " + up + "\r\nOrigin: http://" + up +
           "\r\nX-A: 2\r\nOrigin: http://" + up + "\r\n\r\n",
       ""},
      {"token: the client's copy goes to the daemon, the bridge gets only ours",
       "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nx-zorvi-bridge-token: forged\r\nHost: 127.0.0.1:{port}\r\n\r\n",
       "GET /gateway/hosts/box/v1/version HTTP/1.1\r\nx-zorvi-bridge-token: forged\r\nHost: " + up +
           "\r\n\r\n",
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
           "\r\nContent-Length: 27\r\n\r\n{\"target\":\"box\",\"port\":80}\n",
       "POST /gateway/v1/hosts/forward HTTP/1.1\r\nHost: " + up + "\r\nContent-Length: 27\r\nX-Zorvi-Bridge-Token: " +
           std::string(token) + "\r\nConnection: close\r\n\r\n{\"target\":\"box\",\"port\":80}\n"},
  };

  // The daemon connection is kept open, so the daemon answers the head.
  StandInUpstream daemon{std::string(upstream_reply), StandInUpstream::AnswerAt::head};
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay to_daemon(daemon.port(), bridge.port());
  Relay to_bridge(testing::closed_port(), bridge.port());
  std::size_t daemon_count = 0, bridge_count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_daemon.send(with_port(c.request, to_daemon.port)), sandboxed(upstream_reply));
    ASSERT_TRUE(daemon.wait_for(++daemon_count));
    EXPECT_EQ(daemon.received().back(), c.daemon);

    std::string via_bridge = to_bridge.send(with_port(c.request, to_bridge.port));
    if (c.bridge.empty()) {
      EXPECT_EQ(via_bridge, bad_gateway("Connection refused"));
    } else {
      EXPECT_EQ(via_bridge, sandboxed(upstream_reply));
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

TEST(Relay, HostileHeadsNeverReachAnUpstream) {
  StandInUpstream daemon{std::string(upstream_reply)};
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay relay(daemon.port(), bridge.port());
  std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"GET /v1/x HTTP/1.1\n" + host + "\r\n", "400 Bad Request"},
      {"GET /v1/x HTTP/1.1\r\n" + host + "X: a\n\nGET /v1/evil HTTP/1.1\r\nHost: evil\r\n\r\n", "400 Bad Request"},
      {"GET /v1/x HTTP/1.1\r\n" + host + " evil.example\r\n\r\n", "400 Bad Request"},
      {"GET /gateway/hosts/box/v1 HTTP/1.1\r\n" + host + host + "\r\n", "400 Bad Request"},
      {"POST /v1/x HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
       "400 Bad Request"},
      {"POST /v1/x HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabc", "400 Bad Request"},
      {"POST /v1/x HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n\r\n", "501 Not Implemented"},
      // Cross-site requests that carry no Origin: <img> and no-cors fetch.
      {"GET /gateway/hosts/box/v1/version HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\n\r\n",
       "403 Forbidden"},
      {"GET /gateway/v1/pty?host=box HTTP/1.1\r\n" + host + "Sec-Fetch-Site: same-site\r\n\r\n", "403 Forbidden"},
  };
  for (const auto& c : cases) {
    std::string got = relay.send(c.request);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.request << "\n" << got;
  }
  EXPECT_EQ(daemon.connections(), 0);
  EXPECT_EQ(bridge.connections(), 0);
}

TEST(Relay, OnlyTheOneRequestReachesTheUpstream) {
  const std::string smuggled = "GET /v1/smuggled HTTP/1.1\r\nHost: evil\r\n\r\n";
  const std::string chunked = "3\r\nabc\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;  // as sent, "{port}" for the server's port
    std::string body;  // the declared body, sent right after the head
  } cases[] = {
      {"no body", "GET /v1/x HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", ""},
      {"length", "POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 5\r\n\r\n", "hello"},
      {"chunked", "POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nTransfer-Encoding: chunked\r\n\r\n", chunked},
  };
  StandInUpstream daemon{std::string(upstream_reply), StandInUpstream::AnswerAt::head};
  Relay relay(daemon.port(), std::nullopt);
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = with_port(c.head, relay.port);
    for (std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
      EXPECT_EQ(testing::exchange(relay.server->port(), head + c.body + smuggled, piece), sandboxed(upstream_reply));
      ASSERT_TRUE(daemon.wait_for(++seen));
      const std::string got = daemon.received().back();
      EXPECT_TRUE(got.ends_with("\r\n\r\n" + c.body)) << got;
      EXPECT_EQ(got.find("smuggled"), std::string::npos) << got;
    }
  }
}

TEST(Relay, BrokenChunkFramingGets400) {
  StandInUpstream daemon{std::string(upstream_reply)};
  Relay relay(daemon.port(), std::nullopt);
  std::string got = relay.send("POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port +
                               "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhi\r\n0\r\n\r\n");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got;
  EXPECT_NE(got.find("malformed request body"), std::string::npos) << got;
}

TEST(Relay, WebSocketBytesWaitForTheSwitch) {
  std::string request_head = "GET /v1/pty HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: Upgrade\r\n"
                             "Upgrade: websocket\r\n\r\n";
  // An upstream that refuses the upgrade never sees the client's bytes.
  StandInUpstream refusing{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                           StandInUpstream::AnswerAt::head};
  Relay relay(refusing.port(), std::nullopt);
  std::string head = with_port(request_head, relay.port);
  std::string got = testing::exchange(relay.server->port(), head + "GET /v1/smuggled HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << got;
  ASSERT_TRUE(refusing.wait_for(1));
  EXPECT_EQ(refusing.received()[0].find("smuggled"), std::string::npos) << refusing.received()[0];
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

// An upstream that accepts and never answers. Whether the relay still holds
// its end of each connection is asked of the kernel: a relay that shut its
// sending side and one that closed the socket look the same from here.
class HungUpstream {
 public:
  HungUpstream() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address_), length);
    ::listen(fd_.get(), 64);
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address_), &length);
    thread_ = std::thread([this] {
      for (;;) {
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        int fd = ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard guard(lock_);
        accepted_.push_back({common::UniqueFd(fd), peer});
      }
    });
  }
  ~HungUpstream() {
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return ntohs(address_.sin_port); }
  int accepted() {
    std::lock_guard guard(lock_);
    return static_cast<int>(accepted_.size());
  }
  // Connections whose relay end is still open.
  int held() {
    std::lock_guard guard(lock_);
    int count = 0;
    for (const auto& [fd, peer] : accepted_) {
      auto found = owners_.lookup(address_, peer);
      if (found && !found->orphaned) ++count;
    }
    return count;
  }
  // Waits up to `limit` until exactly `count` are held.
  bool held_within(int count, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (held() != count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return held() == count;
  }

 private:
  common::UniqueFd fd_;
  sockaddr_in address_{};
  PeerOwners owners_;
  std::mutex lock_;
  std::vector<std::pair<common::UniqueFd, sockaddr_in>> accepted_;
  std::thread thread_;
};

// A client still waiting gets 504 once the upstream has been silent too long.
TEST(RelayLimits, SilentUpstreamGets504) {
  HungUpstream daemon;
  Relay relay(daemon.port(), std::nullopt, std::chrono::milliseconds(300));
  auto began = std::chrono::steady_clock::now();
  std::string got = testing::exchange(relay.server->port(),
                                      "GET /v1/hang HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port + "\r\n\r\n", 0, false);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
  std::string body = R"({"error":"gateway timeout: no answer within 300 ms"})";
  EXPECT_EQ(got, "HTTP/1.1 504 Gateway Timeout\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) +
                     "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n" +
                     body);
  EXPECT_TRUE(daemon.held_within(0, std::chrono::seconds(1)));
}

// A client that closes its socket ends the exchange at once, however long the
// upstream may take; one that only stops sending is still waiting for the
// answer and keeps it.
TEST(RelayLimits, ClientThatLeavesEndsTheExchange) {
  HungUpstream daemon;
  // The server's looks that found a client still there: "kept" is shown by
  // looks the server made at the waiting client, not by time gone by.
  std::atomic<int> still_there{0};
  Relay relay(daemon.port(), std::nullopt, std::chrono::seconds(60), [&still_there](EmbeddedServerConfig& config) {
    config.relay_gone_check = std::chrono::milliseconds(10);
    config.relay_gone_looked = [&still_there](bool gone) {
      if (!gone) ++still_there;
    };
  });
  std::string request = "GET /v1/hang HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port + "\r\n\r\n";
  auto connect = [&] {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(relay.server->port());
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::write(fd.get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
    return fd;
  };
  common::UniqueFd waiting = connect();
  ::shutdown(waiting.get(), SHUT_WR);
  for (int i = 0; i < 20; ++i) connect();  // each closed at once
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (daemon.accepted() < 21 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(daemon.accepted(), 21);
  EXPECT_TRUE(daemon.held_within(1, std::chrono::seconds(10)));
  // Only the waiting client's exchange is left, so every further look is at it.
  const int before = still_there;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (still_there < before + 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(still_there, before + 3) << "the server stopped looking at the waiting client";
  EXPECT_EQ(daemon.held(), 1) << "the half-closed client's exchange was dropped";
  waiting.reset();
  EXPECT_TRUE(daemon.held_within(0, std::chrono::seconds(10)));
}

// Pages a daemon serves run on an origin of their own, which reaches those
// pages and nothing else of the app: not its routes to the daemon and the
// bridge, not its files; and the app's origin does not admit them.
TEST(Previews, ServeOnlyDaemonPagesApartFromTheApp) {
  StandInUpstream daemon{std::string(upstream_reply), StandInUpstream::AnswerAt::head};
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay relay(daemon.port(), bridge.port());
  const std::string& previews_url = relay.server->previews_url();
  const std::string previews = previews_url.substr(0, previews_url.size() - 1);  // without the "/"
  const auto previews_port = static_cast<std::uint16_t>(std::stoi(previews.substr(previews.rfind(':') + 1)));
  ASSERT_NE(previews_port, relay.server->port());

  const std::string host = "Host: " + previews.substr(7) + "\r\n";
  const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  struct Case {
    std::string name;
    std::string request;
    bool relayed;  // else 403
  } cases[] = {
      {"a remote host's simulator page", "GET /gateway/hosts/box/zeri/?sim=S1 HTTP/1.1\r\n" + host + "\r\n", true},
      {"this machine's, framed by the app's page",
       "GET /gateway/zeri/?sim=S1 HTTP/1.1\r\n" + host +
           "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n\r\n",
       true},
      {"the page's own calls", "POST /gateway/hosts/box/zeri/api/tap HTTP/1.1\r\n" + host + "Origin: " + previews +
           "\r\nSec-Fetch-Site: same-origin\r\nContent-Length: 2\r\n\r\n{}", true},
      {"forwards of the user's hosts",
       "POST /gateway/v1/hosts/forward HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", false},
      {"a terminal on another host", "GET /gateway/v1/pty?host=other HTTP/1.1\r\n" + host + upgrade + "\r\n", false},
      {"another route of a host's daemon", "GET /gateway/hosts/box/v1/files/list HTTP/1.1\r\n" + host + "\r\n", false},
      {"the daemon's events", "GET /events HTTP/1.1\r\n" + host + upgrade + "\r\n", false},
      {"the app's files", "GET / HTTP/1.1\r\n" + host + "\r\n", false},
      {"the app's own routes", "GET /desktop/preview-origin HTTP/1.1\r\n" + host + "\r\n", false},
      {"dot segments out of the page", "GET /gateway/hosts/box/zeri/../../../v1/pty HTTP/1.1\r\n" + host + "\r\n", false},
      {"escaped dot segments", "GET /gateway/hosts/box/zeri/%2E%2e/x HTTP/1.1\r\n" + host + "\r\n", false},
      {"an escaped separator in the host", "GET /gateway/hosts/a%2F..%2Fv1/zeri/ HTTP/1.1\r\n" + host + "\r\n", false},
      {"a look-alike prefix", "GET /gateway/hosts/box/zerix/ HTTP/1.1\r\n" + host + "\r\n", false},
      {"the other loopback name", "GET /gateway/zeri/ HTTP/1.1\r\nHost: localhost:" +
           std::to_string(previews_port) + "\r\n\r\n", false},
      {"a call from the app's page", "GET /gateway/zeri/api/x HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" +
           relay.port + "\r\n\r\n", false},
      {"a fetch of the same site", "GET /gateway/zeri/api/x HTTP/1.1\r\n" + host +
           "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: cors\r\n\r\n", false},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = testing::exchange(previews_port, c.request);
    if (c.relayed) {
      EXPECT_EQ(got, upstream_reply) << "apart from the app a page runs as it was served";
      ASSERT_TRUE(daemon.wait_for(++seen));
    } else {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << got;
    }
  }
  EXPECT_EQ(daemon.connections(), static_cast<int>(seen));
  EXPECT_EQ(bridge.connections(), 0);

  // The app's pages learn the origin; the app's origin refuses its calls.
  std::string origin = relay.send("GET /desktop/preview-origin HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port + "\r\n\r\n");
  EXPECT_TRUE(origin.ends_with("{\"origin\":\"" + previews + "\"}")) << origin;
  std::string forward = relay.send("POST /gateway/v1/hosts/forward HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port +
                                   "\r\nOrigin: " + previews + "\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(forward.starts_with("HTTP/1.1 403 Forbidden\r\n")) << forward;
  EXPECT_EQ(daemon.connections(), static_cast<int>(seen));
}

// An upstream that takes a WebSocket request and answers the switch only
// when told, then counts what comes after its head.
class SlowSwitchUpstream {
 public:
  SlowSwitchUpstream() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_.get(), 4);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowSwitchUpstream() {
    answer();
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  void answer() {
    std::lock_guard guard(lock_);
    answer_ = true;
    changed_.notify_all();
  }
  // What came after the head, once the client's end arrived.
  std::string body() {
    thread_.join();
    thread_ = std::thread([] {});
    return body_;
  }

 private:
  void serve() {
    common::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) return;
    std::string got;
    char buffer[65536];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return answer_; });
    }
    std::string_view reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
    if (::write(fd.get(), reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    body_ = got.substr(got.find("\r\n\r\n") + 4);
  }

  common::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool answer_ = false;
  std::string body_;
  std::thread thread_;
};

// While the upstream has not said whether it switches, the relay holds only
// a small bound of the client's bytes and stops reading the rest; once it
// switched, every byte goes through in order.
TEST(RelayLimits, ClientBytesStayBoundedWhileTheSwitchIsPending) {
  SlowSwitchUpstream daemon;
  Relay relay(daemon.port(), std::nullopt);
  common::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(relay.server->port());
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string head = "GET /v1/pty HTTP/1.1\r\nHost: 127.0.0.1:" + relay.port +
                     "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  ASSERT_EQ(::write(client.get(), head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::fcntl(client.get(), F_SETFL, O_NONBLOCK);

  // Frames the client sends meanwhile: a pattern, so order and loss show.
  constexpr std::size_t kOffered = 64u << 20;
  std::string chunk(1 << 16, '\0');
  std::size_t sent = 0;
  auto byte_at = [](std::size_t i) { return static_cast<char>(i % 251); };
  // Until the relay stops taking bytes: a second without room to write.
  while (sent < kOffered) {
    pollfd writable{client.get(), POLLOUT, 0};
    if (::poll(&writable, 1, 1000) == 0) break;
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = byte_at(sent + i);
    ssize_t n = ::send(client.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    else ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
  }
  // Socket buffers on both sides and the relay's small hold, nothing more.
  EXPECT_LT(sent, std::size_t{16} << 20) << "the relay kept reading while the switch was pending";

  daemon.answer();
  ::fcntl(client.get(), F_SETFL, 0);
  std::string rest(kOffered - sent, '\0');
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = byte_at(sent + i);
  if (sent < kOffered) {
    // What was not taken before goes now, after the switch.
    std::string_view left = rest;
    std::thread writer([&] {
      while (!left.empty()) {
        ssize_t n = ::send(client.get(), left.data(), std::min<std::size_t>(left.size(), 1 << 20), MSG_NOSIGNAL);
        if (n <= 0) return;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      ::shutdown(client.get(), SHUT_WR);
    });
    std::string got = daemon.body();
    writer.join();
    ASSERT_EQ(got.size(), kOffered);
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != byte_at(i)) FAIL() << "byte " << i << " out of order";
  }
}

// "Only this user" holds towards the daemon too: another account's listener
// on the daemon's port is no daemon, and gets no request.
TEST(Relay, AnotherUsersListenerIsNoDaemon) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testing::OtherUserListener foreign;
  ASSERT_NE(foreign.port(), 0);
  StandInUpstream bridge{std::string(upstream_reply)};
  Relay relay(foreign.port(), bridge.port());
  std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
  EXPECT_EQ(relay.send("GET /gateway/v1/sessions HTTP/1.1\r\n" + host + "\r\n"), bad_gateway("Connection refused"));
  EXPECT_EQ(relay.send("GET /gateway/hosts/box/v1/version HTTP/1.1\r\n" + host + "\r\n"), sandboxed(upstream_reply))
      << "a bridge-eligible request goes to the bridge as when no daemon runs";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(foreign.next_connection(5000), std::optional<std::uint32_t>(0));
  EXPECT_EQ(bridge.connections(), 1);
}

// A daemon that keeps its connections open: it answers each request on a
// connection with "ok" and records it with the connection's number.
class KeepingDaemon {
 public:
  enum class Then {
    serve_on,
    // A connection's second request gets no answer: the daemon closes it at
    // once, as one that closed an idle connection just as the request came.
    drop_second,
    // The daemon closes each connection right after its first answer.
    close,
    // After its first answer the daemon writes to the connection unasked,
    // then only waits for the other end to close it.
    speak,
  };
  explicit KeepingDaemon(Then then, std::string body = "ok") : then_(then), body_(std::move(body)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~KeepingDaemon() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // "<connection> <request line>" for each request read, in order, and
  // "<connection> closed" or "<connection> closed by the relay".
  std::vector<std::string> seen() {
    std::lock_guard guard(lock_);
    return seen_;
  }
  bool wait_seen(const std::string& entry) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10),
                             [&] { return std::find(seen_.begin(), seen_.end(), entry) != seen_.end(); });
  }

 private:
  void serve() {
    std::vector<std::thread> sessions;
    for (;;) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      sessions.emplace_back([this, fd, number = ++connections_] { session(common::UniqueFd(fd), number); });
    }
    for (auto& s : sessions) s.join();
  }
  void session(common::UniqueFd fd, int number) {
    std::string got;
    char buffer[4096];
    for (int request = 1;; ++request) {
      std::size_t end;
      while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      std::string head = got.substr(0, end + 4);
      std::size_t length = 0;
      if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
      while (got.size() < end + 4 + length) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      got.erase(0, end + 4 + length);
      note(std::to_string(number) + " " + head.substr(0, head.find("\r\n")));
      if (then_ == Then::drop_second && request == 2) return;
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
      if (!head.starts_with("HEAD ")) answer += body_;
      for (std::string_view left = answer; !left.empty();) {
        ssize_t n = ::send(fd.get(), left.data(), left.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      if (then_ == Then::close) {
        fd.reset();
        return note(std::to_string(number) + " closed");
      }
      if (then_ == Then::speak) {
        std::string_view unasked = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n";
        ::send(fd.get(), unasked.data(), unasked.size(), MSG_NOSIGNAL);
        note(std::to_string(number) + " spoke");
        // Bounded, so that the daemon's end never outlives the test.
        timeval limit{15, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Closed with the unasked bytes unread, the relay's end resets.
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) note(std::to_string(number) + " closed by the relay");
        return;
      }
    }
  }
  void note(std::string entry) {
    std::lock_guard guard(lock_);
    seen_.push_back(std::move(entry));
    changed_.notify_all();
  }

  Then then_;
  std::string body_;
  std::uint16_t port_ = 0;  // set by the listener's initializer, below
  common::UniqueFd listener_{[this] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return fd;
  }()};
  int connections_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

// What the client gets of the keeping daemon's "ok": its connection still
// carries only this answer.
const std::string kept_ok =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\nContent-Security-Policy: sandbox\r\n\r\nok";

TEST(RelayKeptUpstream, RequestsOneAfterAnotherShareOneDaemonConnection) {
  KeepingDaemon daemon(KeepingDaemon::Then::serve_on);
  Relay relay(daemon.port(), std::nullopt);
  std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
  for (std::string request : {"GET /v1/version HTTP/1.1\r\n" + host + "\r\n",
                              "HEAD /v1/version HTTP/1.1\r\n" + host + "\r\n",
                              "POST /v1/things HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
                              "GET /gateway/v1/sessions HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n"}) {
    std::string expected = kept_ok;
    if (request.starts_with("HEAD")) expected.resize(expected.size() - 2);
    EXPECT_EQ(relay.send(request), expected) << request;
  }
  EXPECT_EQ(daemon.seen(), (std::vector<std::string>{"1 GET /v1/version HTTP/1.1", "1 HEAD /v1/version HTTP/1.1",
                                                    "1 POST /v1/things HTTP/1.1",
                                                    "1 GET /gateway/v1/sessions HTTP/1.1"}));
}

TEST(RelayKeptUpstream, ClosedKeptConnectionIsReplayedOnlyForRequestsSafeToRepeat) {
  KeepingDaemon daemon(KeepingDaemon::Then::drop_second);
  Relay relay(daemon.port(), std::nullopt);
  std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
  EXPECT_EQ(relay.send("GET /v1/a HTTP/1.1\r\n" + host + "\r\n"), kept_ok);
  // The kept connection closes under this request: it goes again on a new one.
  EXPECT_EQ(relay.send("GET /v1/b HTTP/1.1\r\n" + host + "\r\n"), kept_ok);
  // A POST is never sent twice: the client hears that no answer came.
  EXPECT_EQ(relay.send("POST /v1/c HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc"),
            bad_gateway("the daemon closed the connection without an answer"));
  EXPECT_EQ(daemon.seen(), (std::vector<std::string>{"1 GET /v1/a HTTP/1.1", "1 GET /v1/b HTTP/1.1",
                                                    "2 GET /v1/b HTTP/1.1", "2 POST /v1/c HTTP/1.1"}));
}

// An answer that the client's socket cannot take at once still arrives
// whole, and the daemon connection serves the next request.
TEST(RelayKeptUpstream, AnswerLargerThanTheSocketBuffersArrivesWhole) {
  KeepingDaemon daemon(KeepingDaemon::Then::serve_on, testing::large_asset());
  Relay relay(daemon.port(), std::nullopt);
  std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
  const std::string expected = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(testing::large_asset().size()) +
                               "\r\nConnection: close\r\nContent-Security-Policy: sandbox\r\n\r\n" +
                               testing::large_asset();
  for (int i = 0; i < 2; ++i) {
    std::string got = relay.send("GET /v1/large HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the answer's bytes differ";
  }
  EXPECT_EQ(daemon.seen(), (std::vector<std::string>{"1 GET /v1/large HTTP/1.1", "1 GET /v1/large HTTP/1.1"}));
}

// A kept connection that the daemon has closed, or written to unasked,
// while it waited for the next request is never used again: no request is
// lost on it, and its stray bytes are never taken for an answer.
TEST(RelayKeptUpstream, ConnectionTheDaemonClosedOrSpokeOnWhileIdleIsNotUsed) {
  struct Case {
    std::string name;
    KeepingDaemon::Then then;
    std::string done;  // the daemon's note once it is through with a connection
  } cases[] = {
      {"closed by the daemon", KeepingDaemon::Then::close, " closed"},
      {"written to unasked", KeepingDaemon::Then::speak, " spoke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepingDaemon daemon(c.then);
    Relay relay(daemon.port(), std::nullopt);
    std::string host = "Host: 127.0.0.1:" + relay.port + "\r\n";
    EXPECT_EQ(relay.send("GET /v1/a HTTP/1.1\r\n" + host + "\r\n"), kept_ok);
    ASSERT_TRUE(daemon.wait_seen("1" + c.done));
    EXPECT_EQ(relay.send("GET /v1/b HTTP/1.1\r\n" + host + "\r\n"), kept_ok);
    ASSERT_TRUE(daemon.wait_seen("2" + c.done));
    EXPECT_EQ(relay.send("POST /v1/c HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc"), kept_ok);
    ASSERT_TRUE(daemon.wait_seen("3" + c.done));
    std::vector<std::string> expected{"1 GET /v1/a HTTP/1.1", "1" + c.done,  "2 GET /v1/b HTTP/1.1",
                                      "2" + c.done,           "3 POST /v1/c HTTP/1.1", "3" + c.done};
    if (c.then == KeepingDaemon::Then::speak) {
      // Each was dropped when the next request looked at it.
      for (const char* dropped : {"1 closed by the relay", "2 closed by the relay"}) {
        EXPECT_TRUE(daemon.wait_seen(dropped)) << dropped;
        expected.emplace_back(dropped);
      }
    }
    std::vector<std::string> seen = daemon.seen();
    // The last may be dropped at once too, when its stray bytes came with its answer.
    std::erase(seen, "3 closed by the relay");
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace zorvi::shell
