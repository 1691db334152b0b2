/*
 * Maps request paths to the handlers, which share the host registry and the stream pool. Handler
 * returns a callable that runs the chosen method on this same object, so the Server must outlive
 * it.
 */
#include "server.hpp"

namespace hostproxy {

Server::Server(asio::any_io_executor ex, hostRegistry& hosts_) : hosts(hosts_), ex_(std::move(ex)) {}

std::optional<hostproxy::Handler> Server::Handler(std::string_view path) {
  auto bind = [this](asio::awaitable<void> (Server::*fn)(HttpExchange&)) -> hostproxy::Handler {
    return [this, fn](HttpExchange& ex) { return (this->*fn)(ex); };
  };
  if (path == "/v1/pty") return bind(&Server::handlePTY);
  if (path == "/v1/hosts/forward") return bind(&Server::handleHostForward);
  if (path == "/v1/hosts/forwards") return bind(&Server::handleHostForwards);
  if (path == "/v1/hosts/unforward") return bind(&Server::handleHostUnforward);
  if (path.starts_with("/hosts/")) return bind(&Server::handleHostProxy);
  if (path == "/v1/mux/binary") return bind(&Server::handleMuxBinary);
  if (path == "/v1/herdr/sidebar") return bind(&Server::handleHerdrSidebar);
  return std::nullopt;
}

// The pool's mutex makes Server immovable; returning a prvalue builds it in place.
Server New(asio::any_io_executor ex, hostRegistry& hosts) { return Server(std::move(ex), hosts); }

}  // namespace hostproxy
