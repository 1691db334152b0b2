// server: the top: composes every capability's routes into one table, the token-checking front door, the HTTP server.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string_view>

#include "hosts/host_registry.hpp"
#include "http/route_table.hpp"
#include "terminal/stream_context.hpp"

namespace zorvi::bridge {

namespace forwards {
class TunnelNameResolver;
}

// The bridge's full set of routes and the state its handlers share. Each
// capability adds its own handlers; nothing below includes this.
class Server {
 public:
  Server(asio::any_io_executor ex, hosts::HostRegistry& hosts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The route for a path (after the front door's rewrite); nullptr when none.
  const Handler* handler_for(std::string_view path) const { return routes_.find(path); }

  terminal::StreamContext streams;
  // Holds a lock bound to the loop, so it must end before the loop does.
  std::unique_ptr<forwards::TunnelNameResolver> tunnel_names;

 private:
  RouteTable routes_;
};

}  // namespace zorvi::bridge
