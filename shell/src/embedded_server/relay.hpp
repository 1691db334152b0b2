#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adopted_socket.hpp"
#include "bridge_endpoint.hpp"


namespace zorvi::shell {

struct RelayRequest {
  std::string_view head;        // up to and including the blank line
  std::string_view body_start;  // bytes that came after the head
  std::string_view target;      // raw request target
  bool head_only;
  // Answers get "Content-Security-Policy: sandbox": on the app's own origin
  // a relayed document must never run as the app.
  bool sandbox_answers = true;
};

// How long an exchange may wait for its upstream, and how it learns that the
// client has gone: a hung upstream must never hold sockets for good.
struct RelayLimits {
  std::chrono::milliseconds connect{5'000};
  // From the request to the upstream's first byte. Above the bridge's own
  // 25 s limit for a remote daemon's answer, so the bridge speaks first.
  std::chrono::milliseconds answer{60'000};
  // True once the client's socket is closed for good, not merely shut down
  // for sending; asked after the client stopped sending, then every
  // `gone_check` while the exchange lasts.
  std::function<bool()> client_gone;
  std::chrono::milliseconds gone_check{1'000};
  // Judges the daemon's connected socket before the request is written: a
  // refused one counts as no daemon (connection refused).
  std::function<bool(int fd)> daemon_admit;
};

// "5 seconds", or "250 ms" for a limit that is no whole number of seconds.
std::string describe_limit(std::chrono::milliseconds limit);

class UpstreamPool;

// Hands one request to the daemon, or to the bridge for bridge-eligible
// requests when the daemon is not there, then copies bytes both ways until
// both sides have stopped sending. Answers 502 itself when neither accepts,
// 504 when the upstream does not answer in time, and ends as soon as the
// client has gone. With a `pool`, an HTTP/1.1 request that is no upgrade and
// whose body came whole with its head goes over a kept daemon connection;
// a client outside the event loop joins it only when something must wait.
boost::asio::awaitable<boost::system::error_code> relay_request(ClientSocket& client,
                                                                const RelayRequest& request,
                                                                const boost::asio::ip::tcp::endpoint& daemon,
                                                                const std::optional<BridgeEndpoint>& bridge,
                                                                const RelayLimits& limits,
                                                                UpstreamPool* pool = nullptr);

}  // namespace zorvi::shell
