/*
 * Checks a tmux server name or socket path and turns it into command-line arguments. A slash
 * anywhere decides that the text is a path, both when checking and when choosing between -S and
 * -L.
 */
#include "tmux/tmux_server.hpp"

namespace zorvi::bridge::tmux {

namespace {
bool socket_path_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == '@' || c == '+' || c == '-';
}

bool server_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '@' || c == '+' || c == '-';
}
}  // namespace

bool valid_socket_path(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return false;
  for (char c : path)
    if (!socket_path_char(c)) return false;
  // Only a whole ".." component is refused, so "/tmp/x/..y" passes. A final "/.." has no slash
  // after it and needs the check below.
  if (path.find("/../") != std::string_view::npos) return false;
  return !path.ends_with("/..");
}

bool valid_server(const std::string& name) {
  if (name.find('/') != std::string::npos) return valid_socket_path(name);
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!server_name_char(c)) return false;
  return true;
}

std::vector<std::string> server_args(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return {"-S", name};
  return {"-L", name};
}

std::optional<std::vector<std::string>> pty_server_args(const std::string& host, const std::string& name) {
  // The empty name is refused here, so server_args never gets it from this function.
  if (!valid_server(name)) return std::nullopt;
  // An empty list means tmux needs no server option; nullopt means refusal.
  if (name == "default") return std::vector<std::string>{};
  if (!host.empty()) return server_args(name);
  return std::nullopt;  // this program runs no local multiplexer
}

}  // namespace zorvi::bridge::tmux
