// herdr: herdr's sidebar setting (here and through remote daemons), its configuration path, finding herdr.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "hosts/host_registry.hpp"
#include "http/route_table.hpp"

namespace zorvi::bridge::herdr {

bool valid_sidebar_mode(const std::string& mode);

// The configuration text with `[ui] sidebar_collapsed_mode` set to `mode`,
// everything else kept byte for byte.
std::string set_sidebar_mode(const std::string& config, const std::string& mode);

// Checks herdr's configuration, writes the mode into it (only when it
// changes, atomically), then has herdr reload it. nullopt on success, else the
// error's text. One change at a time in the process.
boost::asio::awaitable<std::optional<std::string>> apply_sidebar(const std::string& herdr_program,
                                                                 const std::string& mode,
                                                                 const std::string& session);

// Asks `host`'s daemon to set herdr's sidebar mode there; nullopt on
// success, else the error's text.
boost::asio::awaitable<std::optional<std::string>> apply_remote_sidebar(hosts::HostRegistry& hosts,
                                                                        const std::string& host,
                                                                        const std::string& mode,
                                                                        const std::string& session);

// "/v1/herdr/sidebar", for herdr on this machine (the front door does not
// admit it).
void add_routes(RouteTable& routes);

}  // namespace zorvi::bridge::herdr
