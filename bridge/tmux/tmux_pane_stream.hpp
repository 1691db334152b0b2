// tmux control mode: one tmux pane of a remote host over a WebSocket.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "http/http_exchange.hpp"
#include "terminal/stream_context.hpp"

namespace zorvi::bridge::tmux {

// Answers a "/v1/pty" GET for one tmux pane: runs `tmux -u -C attach` on
// the host through ssh -T, repaints the pane from fresh captures, forwards
// only its output, keeps its size in step with the client's terminal, types
// the client's input into it, and lets the client select another pane.
// `server_args` and `session` were checked by the caller; the pane is
// checked here.
boost::asio::awaitable<void> handle_tmux_control(terminal::StreamContext& streams, HttpExchange& ex,
                                                 const std::string& host, const std::vector<std::string>& server_args,
                                                 const std::string& session, const std::string& pane);

}  // namespace zorvi::bridge::tmux
