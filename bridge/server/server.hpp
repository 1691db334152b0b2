// server: the Server and its routes, the token-checking front door, the HTTP server and exchange, JSON errors.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/host_registry.hpp"
#include "server/http_exchange.hpp"
#include "terminal/active_streams.hpp"
#include "terminal/stream_pool.hpp"

namespace zorvi::bridge {

namespace forwards {
class TunnelNameResolver;
}

// The bridge's full set of routes and the state its handlers share. Each
// handler lives in the folder of its capability.
class Server {
 public:
  Server(asio::any_io_executor ex, hosts::HostRegistry& hosts);
  ~Server();

  // The route for a path (after the front door's rewrite); nullopt when none.
  std::optional<Handler> handler_for(std::string_view path);

  asio::awaitable<void> handle_host_proxy(HttpExchange& ex);
  asio::awaitable<void> handle_pty(HttpExchange& ex);
  asio::awaitable<void> handle_host_forward(HttpExchange& ex);
  asio::awaitable<void> handle_host_forwards(HttpExchange& ex);
  asio::awaitable<void> handle_host_unforward(HttpExchange& ex);
  asio::awaitable<void> handle_mux_binary(HttpExchange& ex);
  asio::awaitable<void> handle_herdr_sidebar(HttpExchange& ex);

  // (path, os) of the multiplexer as the remote daemon reports it; both
  // empty when it cannot tell.
  asio::awaitable<std::pair<std::string, std::string>> resolve_remote_mux_binary(const std::string& host,
                                                                                 const std::string& mux);
  // Asks the remote daemon to set herdr's sidebar mode; the error text, or
  // nullopt on success.
  asio::awaitable<std::optional<std::string>> apply_remote_herdr_sidebar(const std::string& host,
                                                                         const std::string& mode,
                                                                         const std::string& session);

  hosts::HostRegistry& hosts;
  terminal::PtyStreamPool pty_streams;
  terminal::ActiveStreams active_streams;
  // Holds a lock bound to the loop, so it must end before the loop does.
  std::unique_ptr<forwards::TunnelNameResolver> tunnel_names;

 private:
  asio::any_io_executor ex_;
};

}  // namespace zorvi::bridge
