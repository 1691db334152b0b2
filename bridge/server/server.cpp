/*
 * Fills one route table at construction from each capability's own registration function; handlers
 * keep references to the shared streams, so the Server must outlive every request it serves.
 */
#include "server/server.hpp"

#include "forwards/forwards.hpp"
#include "forwards/tunnel_names.hpp"
#include "herdr/sidebar.hpp"
#include "hosts/host_proxy.hpp"
#include "server/stream_routes.hpp"

namespace zorvi::bridge {

Server::Server(asio::any_io_executor ex, hosts::HostRegistry& hosts)
    : streams(ex, hosts), tunnel_names(forwards::make_tunnel_name_resolver(ex)) {
  add_pty_route(routes_, streams);
  forwards::add_routes(routes_, hosts, *tunnel_names);
  hosts::add_routes(routes_, hosts);
  add_mux_binary_route(routes_);
  herdr::add_routes(routes_);
}

// Defined here because the header only forward-declares the resolver that the unique_ptr must
// delete.
Server::~Server() = default;

}  // namespace zorvi::bridge
