#include "server/server.hpp"

#include "forwards/tunnel_names.hpp"

namespace zorvi::bridge {

Server::Server(asio::any_io_executor ex, hosts::HostRegistry& host_registry)
    : hosts(host_registry), active_streams(ex), tunnel_names(forwards::make_tunnel_name_resolver(ex)), ex_(std::move(ex)) {}

Server::~Server() = default;

std::optional<Handler> Server::handler_for(std::string_view path) {
  auto bind = [this](asio::awaitable<void> (Server::*fn)(HttpExchange&)) -> Handler {
    return [this, fn](HttpExchange& ex) { return (this->*fn)(ex); };
  };
  if (path == "/v1/pty") return bind(&Server::handle_pty);
  if (path == "/v1/hosts/forward") return bind(&Server::handle_host_forward);
  if (path == "/v1/hosts/forwards") return bind(&Server::handle_host_forwards);
  if (path == "/v1/hosts/unforward") return bind(&Server::handle_host_unforward);
  if (path.starts_with("/hosts/")) return bind(&Server::handle_host_proxy);
  if (path == "/v1/mux/binary") return bind(&Server::handle_mux_binary);
  if (path == "/v1/herdr/sidebar") return bind(&Server::handle_herdr_sidebar);
  return std::nullopt;
}

}  // namespace zorvi::bridge
