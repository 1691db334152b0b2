#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "host_registry.hpp"
#include "http_exchange.hpp"

namespace hostproxy {

struct DaemonResponse {
  int status = 0;
  std::string body;       // at most `bodyLimit` bytes
  bool bodyComplete = true;
  std::string error;      // transport failure; status is 0 then
};

// One bodiless request to the remote host's daemon through the host bridge's
// ssh transport, all of it within `deadline`.
asio::awaitable<DaemonResponse> daemonRequest(hostBridge& bridge, http::verb method, const std::string& target,
                                              std::chrono::steady_clock::time_point deadline,
                                              std::size_t bodyLimit);

}  // namespace hostproxy
