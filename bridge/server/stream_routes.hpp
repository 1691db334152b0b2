#pragma once
#include "http/route_table.hpp"
#include "terminal/stream_context.hpp"

namespace zorvi::bridge {

// "/v1/pty": tmux and herdr control streams for one pane, plain terminals
// for the rest. It sits at the top because it hands off to both
// multiplexers.
void add_pty_route(RouteTable& routes, terminal::StreamContext& streams);

// "/v1/mux/binary" for tmux and herdr on this machine.
void add_mux_binary_route(RouteTable& routes);

}  // namespace zorvi::bridge
