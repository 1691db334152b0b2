#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge::hosts {

// A remote host as the web client names it: [user@]host[:ssh_port][#daemon_port].
struct SshTarget {
  std::string destination;  // user@host
  std::string port;         // ssh port digits as written, or empty
  std::string gateway;      // daemon address on the remote host
};

// The target syntax alone, port ranges unchecked.
bool target_matches_syntax(std::string_view target);

// Full validation: the syntax and both port ranges. nullopt when invalid.
std::optional<SshTarget> parse_ssh_target(std::string_view target);

// The derivations on their own; `ok` is false when a port is present but not
// a number in 1..65535.
struct SplitTarget {
  std::string destination;
  std::string port;
  bool ok = false;
};
SplitTarget split_ssh_target(std::string_view target);
std::pair<std::string, bool> gateway_addr_for(std::string_view target);

}  // namespace zorvi::bridge::hosts
