#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host_registry.hpp"
#include "pty_stream_pool.hpp"
#include "http_exchange.hpp"

namespace hostproxy {

// The bridge's full set of routes and the state its handlers share.
class Server {
 public:
  Server(asio::any_io_executor ex, hostRegistry& hosts);

  // The route for a path (after the front door's rewrite); nullopt when none.
  std::optional<hostproxy::Handler> Handler(std::string_view path);

  asio::awaitable<void> handleHostProxy(HttpExchange& ex);
  asio::awaitable<void> handlePTY(HttpExchange& ex);
  asio::awaitable<void> handleHostForward(HttpExchange& ex);
  asio::awaitable<void> handleHostForwards(HttpExchange& ex);
  asio::awaitable<void> handleHostUnforward(HttpExchange& ex);
  asio::awaitable<void> handleMuxBinary(HttpExchange& ex);
  asio::awaitable<void> handleHerdrSidebar(HttpExchange& ex);

  // (path, os) of the multiplexer as the remote daemon reports it; both
  // empty when it cannot tell.
  asio::awaitable<std::pair<std::string, std::string>> resolveRemoteMuxBinary(const std::string& host,
                                                                             const std::string& mux);
  // Asks the remote daemon to set herdr's sidebar mode; the error text, or
  // nullopt on success.
  asio::awaitable<std::optional<std::string>> applyRemoteHerdrSidebar(const std::string& host,
                                                                      const std::string& mode,
                                                                      const std::string& session);

  hostRegistry& hosts;
  ptyStreamPool ptyStreams;

 private:
  asio::any_io_executor ex_;
};

Server New(asio::any_io_executor ex, hostRegistry& hosts);

}  // namespace hostproxy
