/*
 * Turns a tmux server name into the arguments that select it: a name holding a slash is a socket
 * path for "-S", and a plain name goes to "-L".
 */
#include "tmux_server.hpp"

#include "internal/config/tmux_socket.hpp"

namespace hostproxy {

namespace {
bool serverNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '@' || c == '+' || c == '-';
}
}  // namespace

bool ValidTmuxServer(const std::string& name) {
  if (name.find('/') != std::string::npos) return config::ValidTmuxSocketPath(name);
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!serverNameChar(c)) return false;
  return true;
}

std::vector<std::string> tmuxServerArgs(const std::string& name) {
  // No check happens here; callers validate first. "work" gives {"-L", "work"}, and an empty name
  // gives no arguments.
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return {"-S", name};
  return {"-L", name};
}

std::optional<std::vector<std::string>> PTYTmuxServerArgs(const std::string& host, const std::string& name) {
  if (!ValidTmuxServer(name)) return std::nullopt;
  // Tested before the host, so "default" yields an empty list with or without one.
  if (name == "default") return std::vector<std::string>{};
  if (!host.empty()) return tmuxServerArgs(name);
  return std::nullopt;  // this program runs no local multiplexer
}

}  // namespace hostproxy
