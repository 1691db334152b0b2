// tmux: which tmux server a stream talks to (a name or a socket path).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::bridge::tmux {

// True for an absolute socket path of plain characters that cannot climb out
// of its folder ("/../" inside or "/.." at the end).
bool valid_socket_path(std::string_view path);

// A tmux server name ("-L") or, when it holds "/", a socket path ("-S").
bool valid_server(const std::string& name);
std::vector<std::string> server_args(const std::string& name);
// Server arguments for a stream to `host`; nullopt for a server this bridge
// will not use (invalid name, or any name without a host).
std::optional<std::vector<std::string>> pty_server_args(const std::string& host, const std::string& name);

}  // namespace zorvi::bridge::tmux
