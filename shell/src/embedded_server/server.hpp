// embedded_server: the loopback web server: the web client's files, relays to the daemon and bridge, feeds.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "asset_tree.hpp"
#include "bridge_endpoint.hpp"

#ifndef ZORVI_UPDATE_FEED_HOST
#define ZORVI_UPDATE_FEED_HOST "updates.zorvi.dev"
#endif

namespace zorvi::shell {

// Everything the embedded web server needs; the defaults are the product's
// values, tests shorten the timings and move the peers.
struct EmbeddedServerConfig {
  AssetLookup assets;
  // The bridge to fall back to, read for each relayed request; nothing when
  // no bridge was started.
  std::function<std::optional<BridgeEndpoint>()> bridge_endpoint;
  // The desktop URL override, when one is given: its origin is admitted.
  std::string override_url;
  std::string app_origin = "zorvi://localhost";

  boost::asio::ip::tcp::endpoint daemon{boost::asio::ip::make_address_v4("127.0.0.1"), 24543};

  std::string feed_origin = "https://" ZORVI_UPDATE_FEED_HOST;
  std::string curl_program = "curl";
  std::chrono::seconds feed_max_age{3600};
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  unsigned blocking_threads = 4;

  // An idle client may take this long to send its request head.
  std::chrono::milliseconds head_timeout{30'000};
  // A relayed request's upstream must accept within the first and start its
  // answer within the second, or the exchange is given up.
  std::chrono::milliseconds relay_connect_timeout{5'000};
  std::chrono::milliseconds relay_answer_timeout{60'000};
  // A relayed exchange whose client stopped sending looks this often whether
  // the client closed its socket for good.
  std::chrono::milliseconds relay_gone_check{1'000};
  // When set, gets each such look's answer (true: the client has gone).
  std::function<void(bool gone)> relay_gone_looked;
};

struct ServerContext;

// The shell's loopback web server: serves the web client's files, relays API
// and WebSocket traffic to the host daemon or the bridge and relays the
// release feeds. Runs on its own thread until stopped or destroyed.
class EmbeddedServer {
 public:
  struct Start;
  // Binds 127.0.0.1 on a port the system picks and starts the thread
  // "zorvi-embedded-web". On failure `error` holds
  // "could not start embedded web app: ...".
  static Start start(EmbeddedServerConfig config);

  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  // "http://127.0.0.1:<port>/".
  const std::string& url() const noexcept { return url_; }
  std::uint16_t port() const noexcept { return port_; }
  // The origin of its own where pages that daemons serve for previews run,
  // apart from the app: "http://127.0.0.1:<another port>/". It relays only
  // those pages' paths, and the app's pages answer the origin at
  // "/desktop/preview-origin".
  const std::string& previews_url() const noexcept { return previews_url_; }

  // Stops accepting, drops open connections and joins the thread.
  void stop();

 private:
  struct Impl;
  explicit EmbeddedServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string url_;
  std::string previews_url_;
  std::uint16_t port_ = 0;
};

struct EmbeddedServer::Start {
  std::unique_ptr<EmbeddedServer> server;  // null on failure
  std::string error;
};

}  // namespace zorvi::shell
