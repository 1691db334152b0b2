#pragma once
#include <boost/asio/awaitable.hpp>

#include "hosts/host_registry.hpp"
#include "http/route_table.hpp"

namespace zorvi::bridge::hosts {

// The reverse proxy under "/hosts/<target>/<rest>": the request goes to the
// target's daemon as "/<rest>" over an ssh -W pipe; the answer streams back.
boost::asio::awaitable<void> handle_host_proxy(HostRegistry& hosts, HttpExchange& ex);

// "/hosts/" and everything under it.
void add_routes(RouteTable& routes, HostRegistry& hosts);

}  // namespace zorvi::bridge::hosts
