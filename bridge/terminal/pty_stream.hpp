#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "http/http_exchange.hpp"
#include "terminal/stream_context.hpp"

namespace zorvi::bridge::terminal {

// A checked request for a plain terminal: `program` with `args` (the
// multiplexer) on `host`.
struct PtyStreamRequest {
  std::string host;
  std::string mux;  // for the log
  std::string session;
  std::string program;
  std::vector<std::string> args;
};

// Runs the request's program through ssh -t on a fresh pseudo-terminal and
// carries its bytes over a WebSocket on `ex`: 400 for a host that is no valid
// target or a session the remote system would act on, 429 when the host has
// no free stream slot, close 1011 when the child cannot start.
boost::asio::awaitable<void> serve_pty_stream(StreamContext& streams, HttpExchange& ex, const PtyStreamRequest& req);

}  // namespace zorvi::bridge::terminal
