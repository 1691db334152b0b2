#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <string_view>

#include "host_registry.hpp"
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

  hostRegistry& hosts;

 private:
  asio::any_io_executor ex_;
};

Server New(asio::any_io_executor ex, hostRegistry& hosts);

}  // namespace hostproxy
