#pragma once
#include <chrono>
#include <list>
#include <memory>
#include <optional>

#include "http/http_exchange.hpp"

namespace zorvi::bridge {

// Serves HTTP/1.1 on an already-bound listener, one task per connection.
// A request head must be complete within `read_header_timeout` of its first
// byte (of the accept, for a connection's first request); a kept-alive
// connection may rest between requests for `idle_timeout`. Once a handler has
// taken a connection over (WebSocket, splice) the server forgets it.
class HttpServer {
 public:
  HttpServer(tcp::acceptor acceptor, Handler handler,
             std::chrono::milliseconds read_header_timeout = std::chrono::seconds(5),
             std::chrono::milliseconds idle_timeout = std::chrono::seconds(120));

  // Accepts until `shutdown`; returns then.
  asio::awaitable<void> serve();
  // Closes the listener at once and every connection that is not inside a
  // request; connections in a handler or taken over are left alone.
  void shutdown();

 private:
  struct Conn;
  asio::awaitable<void> run_connection(std::shared_ptr<Conn> conn);

  tcp::acceptor acceptor_;
  Handler handler_;
  std::chrono::milliseconds read_header_timeout_;
  std::chrono::milliseconds idle_timeout_;
  std::list<std::weak_ptr<Conn>> conns_;
  bool shutting_down_ = false;
};

// A request whose body framing the bridge will not guess at: 501 for a
// transfer coding other than "chunked" alone, 400 for chunking beside a
// Content-Length; nullopt when the framing is sound.
std::optional<http::status> framing_refusal(const http::request_header<>& head);

}  // namespace zorvi::bridge
