#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "hosts/host_registry.hpp"

namespace zorvi::bridge::terminal {

// (path, os) of the multiplexer `mux` on `host` as its daemon reports it;
// both empty when it cannot tell.
boost::asio::awaitable<std::pair<std::string, std::string>> resolve_remote_mux_binary(hosts::HostRegistry& hosts,
                                                                                      const std::string& host,
                                                                                      const std::string& mux);

}  // namespace zorvi::bridge::terminal
