// forwards: local port forwards through each host's ssh control master, the forwards file, the tunnel listing and tunnel names.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/host_registry.hpp"
#include "http/route_table.hpp"

namespace zorvi::bridge::forwards {

using Deadline = std::chrono::steady_clock::time_point;

// One listening TCP socket on this machine.
struct ListeningPort {
  std::string host;  // local address, no brackets
  int port = 0;
  std::string process;  // command name
  int pid = 0;
};

// One tunnel in the listing: this bridge's own forward (no pid) or another
// ssh process's listener (with its pid).
struct HostForward {
  std::string host;
  int port = 0;
  int pid = 0;
  std::string name;
};

nlohmann::json to_json(const HostForward& f);
nlohmann::json to_json(const std::vector<HostForward>& list);

// By host text, then port, ascending.
void sort_forwards(std::vector<HostForward>& list);

constexpr int kMaxPortsPerRequest = 16;

bool valid_port(std::int64_t port);
// True when a listener can be opened on 127.0.0.1:port; address reuse is on,
// so a port whose last connection lingers in TIME_WAIT reads as free.
bool local_port_free(int port);
// "127.0.0.1:P:127.0.0.1:P", the -L argument of one forward.
std::string forward_spec(int port);

// The records of `lsof -nP -a -iTCP -sTCP:LISTEN -Fpcn`; one per listening
// socket, so a process on two ports gives two.
std::vector<ListeningPort> parse_lsof_output(std::string_view output);
bool is_ssh_tunnel_listener(std::string_view command_name);
// The destination an ssh command line names: the field after the first "--"
// that has one, else a last field that is a valid target, else "".
std::string ssh_tunnel_target(std::string_view command_line);

// Forwards each port through the target's control master, skipping ports it
// already holds; the error text, empty on success.
// The master that carries them lasts until the bridge ends it.
boost::asio::awaitable<std::string> forward_ports(hosts::HostRegistry& registry, hosts::HostBridge& bridge,
                                                  const std::vector<int>& ports, Deadline deadline);
boost::asio::awaitable<std::string> cancel_forward(hosts::HostBridge& bridge, int port, Deadline deadline);

// This bridge's forwards still bound, sorted by host then port; ports found
// free are forgotten.
boost::asio::awaitable<std::vector<HostForward>> active_forwards(hosts::HostRegistry& registry);

// The forwards file: `{"<target>":[ports ascending]}`, keys ascending,
// written whole and atomically with mode 0600. Failures are ignored.
std::string encode_forward_state(const std::map<std::string, std::set<int>>& state);
boost::asio::awaitable<void> persist_forward_state(hosts::HostRegistry& registry);
// Takes back the recorded ports that are still bound; run once at start.
void load_forward_state(hosts::HostRegistry& registry);

class TunnelNameResolver;

// "/v1/hosts/forward", "/v1/hosts/forwards" and "/v1/hosts/unforward"; the
// listing names its tunnels through `names`.
void add_routes(RouteTable& routes, hosts::HostRegistry& hosts, TunnelNameResolver& names);

}  // namespace zorvi::bridge::forwards
