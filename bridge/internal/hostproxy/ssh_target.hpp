#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace hostproxy {

// A remote host as the web client names it: [user@]host[:sshPort][#daemonPort].
struct SSHTarget {
  std::string destination;  // user@host
  std::string port;         // ssh port digits as written, or empty
  std::string gateway;      // daemon address on the remote host
};

// Full validation: the syntax and both port ranges. nullopt when invalid.
std::optional<SSHTarget> parseSSHTarget(std::string_view target);

// The derivations on their own; `ok` is false when a port is present but not
// a number in 1..65535.
struct SplitTarget {
  std::string destination;
  std::string port;
  bool ok = false;
};
SplitTarget splitSSHTarget(std::string_view target);
std::pair<std::string, bool> gatewayAddrFor(std::string_view target);

}  // namespace hostproxy
