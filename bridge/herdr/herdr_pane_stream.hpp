// herdr control: one herdr pane of a remote host over a WebSocket.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>

#include "http/http_exchange.hpp"
#include "terminal/stream_context.hpp"

namespace zorvi::bridge::herdr {

// Answers a "/v1/pty" GET for one herdr pane: runs herdr's pane control on
// the host through ssh -T, turns its frames into binary messages and the
// client's messages into its input records, and closes with herdr's own
// reason or, failing that, what it wrote on standard error.
boost::asio::awaitable<void> handle_herdr_control(terminal::StreamContext& streams, HttpExchange& ex,
                                                  const std::string& host, const std::string& session,
                                                  const std::string& pane);

}  // namespace zorvi::bridge::herdr
