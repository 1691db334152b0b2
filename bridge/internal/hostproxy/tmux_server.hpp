#pragma once
#include <optional>
#include <string>
#include <vector>

namespace hostproxy {

// A tmux server name ("-L") or, when it holds "/", a socket path ("-S").
bool ValidTmuxServer(const std::string& name);
std::vector<std::string> tmuxServerArgs(const std::string& name);
// Server arguments for a stream to `host`; nullopt for a server this bridge
// will not use (invalid name, or any name without a host).
std::optional<std::vector<std::string>> PTYTmuxServerArgs(const std::string& host, const std::string& name);

}  // namespace hostproxy
