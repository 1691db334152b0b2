/*
 * Accepts a socket path only if it is absolute, plain and free of ".." folders.
 */
#include "internal/config/tmux_socket.hpp"

namespace config {

namespace {
bool socketPathChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == '@' || c == '+' || c == '-';
}
}  // namespace

bool ValidTmuxSocketPath(std::string_view path) {
  // The size test comes first, as front() on an empty view is undefined; it also refuses "/"
  // alone.
  if (path.size() < 2 || path.front() != '/') return false;
  for (char c : path)
    if (!socketPathChar(c)) return false;
  if (path.find("/../") != std::string_view::npos) return false;
  return !path.ends_with("/..");
}

}  // namespace config
