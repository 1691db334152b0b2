// Terminal streams: taking over a "/v1/pty" request as a stream's WebSocket.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "http/http_exchange.hpp"
#include "terminal/terminal_stream.hpp"

namespace zorvi::bridge::terminal {

// Accepts the WebSocket as every stream does: any Origin (the front door's
// token guards the route), no subprotocol, no compression, client messages
// of at most 64 KiB, no idle limit, 10 s for the opening and closing
// handshakes. A request that is no handshake gets 426. False when the
// connection is not a WebSocket now (nothing may be started then).
boost::asio::awaitable<bool> accept_stream_websocket(HttpExchange& ex, terminal::PtyWebSocket& ws);

// Writes one message, text or binary, within 10 s; a write that takes
// longer drops the connection. False when the write failed.
boost::asio::awaitable<bool> write_stream_message(terminal::PtyWebSocket& ws, std::string_view bytes, bool text);

// A close with this status and reason (already fit for a close frame);
// nothing when the connection is gone.
boost::asio::awaitable<void> close_stream_websocket(terminal::PtyWebSocket& ws, boost::beast::websocket::close_code code,
                                                    std::string_view reason);

}  // namespace zorvi::bridge::terminal
