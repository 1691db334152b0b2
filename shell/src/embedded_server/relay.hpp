#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <optional>
#include <string_view>

#include "bridge_endpoint.hpp"

namespace zorvi::shell {

struct RelayRequest {
  std::string_view head;        // up to and including the blank line
  std::string_view body_start;  // bytes that came after the head
  std::string_view target;      // raw request target
  bool head_only;
};

// Hands one request to the daemon, or to the bridge for bridge-eligible
// requests when the daemon is not there, then copies bytes both ways until
// both sides have stopped sending. Answers 502 itself when neither accepts.
boost::asio::awaitable<boost::system::error_code> relay_request(boost::asio::ip::tcp::socket& client,
                                                                const RelayRequest& request,
                                                                const boost::asio::ip::tcp::endpoint& daemon,
                                                                const std::optional<BridgeEndpoint>& bridge);

}  // namespace zorvi::shell
