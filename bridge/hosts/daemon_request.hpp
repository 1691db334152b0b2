#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "hosts/host_registry.hpp"
#include "http/http_exchange.hpp"

namespace zorvi::bridge::hosts {

struct DaemonResponse {
  int status = 0;
  std::string body;       // at most `body_limit` bytes
  bool body_complete = true;
  std::string error;      // transport failure; status is 0 then
};

// GET, HEAD and OPTIONS: requests that may be sent again when a reused pipe
// died under them; anything else may already have been acted on.
bool replayable(http::verb method);

// One bodiless request to the remote host's daemon through the host bridge's
// ssh transport, all of it within `deadline`.
asio::awaitable<DaemonResponse> daemon_request(HostBridge& bridge, http::verb method, const std::string& target,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::size_t body_limit);

}  // namespace zorvi::bridge::hosts
