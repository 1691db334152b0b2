#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <string_view>

#include "adopted_socket.hpp"
#include "relay.hpp"
#include "upstream_pool.hpp"

namespace zorvi::shell {

// How a request over a kept daemon connection went.
struct KeptExchange {
  // No daemon accepted a new connection: the caller goes on as for any
  // request the daemon refused (the bridge, or 502); nothing was sent.
  bool no_daemon = false;
  boost::system::error_code connect_error;
  boost::system::error_code error;
};

// One whole request (head and body already in `upstream_head`, rewritten to
// keep the upstream connection open) over a daemon connection from `pool`,
// or a new one that the owner check admits. A kept connection that turns out
// closed before any of its answer came is replaced by a new one once, and
// only for a request that can be sent twice without harm (`replayable`). The
// connection goes back to the pool when its answer ended by its own framing
// and the daemon keeps it open. A client outside the event loop stays out of
// it while its answer goes out at once; it joins only to wait.
boost::asio::awaitable<KeptExchange> relay_over_kept_upstream(ClientSocket& client,
                                                              std::string_view upstream_head, bool replayable,
                                                              bool head_request, bool sandbox_answers,
                                                              const boost::asio::ip::tcp::endpoint& daemon,
                                                              const RelayLimits& limits, UpstreamPool& pool);

}  // namespace zorvi::shell
