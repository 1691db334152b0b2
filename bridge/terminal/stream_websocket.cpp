/*
 * Takes a stream's WebSocket from the HTTP upgrade to the close. `accept_stream_websocket` comes
 * first, and when it returns false the connection is already closed and `ws` is of no use.
 * Messages then go out one at a time, since Beast allows a single pending write, and a false
 * result means the peer can no longer be reached. Errors of the awaited socket operations come
 * back as codes, not exceptions.
 */
#include "stream_websocket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

asio::awaitable<bool> accept_stream_websocket(HttpExchange& ex, terminal::PtyWebSocket& ws) {
  ex.hijacked = true;
  // The deadline set for HTTP would otherwise cut a terminal that is merely quiet; the WebSocket's
  // own timeouts take over.
  ex.stream.expires_never();
  error_code ec;
  ex.stream.socket().set_option(asio::ip::tcp::no_delay(true), ec);  // keystroke echoes must not wait for Nagle
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  ws.read_message_max(terminal::kPtyClientMessageMax);
  // A message goes out as one frame: split into Beast's default 4 KiB
  // frames, a 64 KiB batch cost sixteen sends and as many wake-ups of the
  // reader.
  ws.auto_fragment(false);
  // An ordinary HTTP request gets a 426 reply that names the protocol to use, and then the
  // connection is closed.
  if (!websocket::is_upgrade(ex.parser.get())) {
    http::response<http::string_body> res{http::status::upgrade_required, 11};
    res.set(http::field::connection, "close");
    res.set(http::field::upgrade, "websocket");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Upgrade Required";
    res.prepare_payload();
    co_await http::async_write(ex.stream, res, asio::redirect_error(asio::use_awaitable, ec));
    ex.stream.close();
    co_return false;
  }
  co_await ws.async_accept(ex.parser.get(), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    ex.stream.close();
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> write_stream_message(terminal::PtyWebSocket& ws, std::string_view bytes, bool text) {
  asio::steady_timer limit(ws.get_executor(), std::chrono::seconds(10));
  // Closing the socket makes the pending write fail, so a client that stops reading holds the
  // writer for about ten seconds at most. A cancelled wait reports an error and leaves the socket
  // alone.
  limit.async_wait([&ws](error_code ec) {
    if (!ec) beast::get_lowest_layer(ws).socket().close();
  });
  ws.text(text);
  error_code ec;
  co_await ws.async_write(asio::buffer(bytes.data(), bytes.size()), asio::redirect_error(asio::use_awaitable, ec));
  limit.cancel();
  co_return !ec;
}

asio::awaitable<void> close_stream_websocket(terminal::PtyWebSocket& ws, websocket::close_code code,
                                             std::string_view reason) {
  if (!ws.is_open()) co_return;
  error_code ec;
  websocket::close_reason cr(code);
  // A close frame carries at most 125 bytes and the code takes two, so a longer reason is cut to
  // 123; assigning more would throw.
  cr.reason.assign(reason.data(), std::min<std::size_t>(reason.size(), cr.reason.max_size()));
  co_await ws.async_close(cr, asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace zorvi::bridge::terminal
