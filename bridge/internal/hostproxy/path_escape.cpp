/*
 * Turns decoded paths back into URL form while keeping the client's own spelling where it can.
 * Both raw-path functions decode the raw text only to compare it, then return the raw text itself,
 * or fall back on escapePath.
 */
#include "path_escape.hpp"

#include "json_escape.hpp"

namespace hostproxy {

std::string escapePath(std::string_view decoded) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : decoded) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Works on unsigned bytes so the shift gives an index of 0 to 15: a space, 0x20, becomes
      // %20.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool hasControlBytes(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string stripRawPrefix(std::string_view rawPath, std::string_view prefix, std::string_view decodedRest) {
  if (rawPath.starts_with(prefix)) {
    auto rest = rawPath.substr(prefix.size());
    auto decoded = decode_path(rest);
    // Raw "/gateway/a%2Fb" gives "/a%2Fb"; re-encoding the decoded "a/b" would lose that escape.
    if (decoded && *decoded == decodedRest) return "/" + std::string(rest);
  }
  return "/" + escapePath(decodedRest);
}

std::string rawRemainder(std::string_view rawPath, std::string_view prefix, std::string_view target,
                         std::string_view decodedRest) {
  if (rawPath.starts_with(prefix)) {
    auto rest = rawPath.substr(prefix.size());
    // Splits before decoding, so a %2F in the target segment is not taken as a separator.
    auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
      auto seg = decode_path(rest.substr(0, slash));
      auto tail = rest.substr(slash + 1);
      auto decodedTail = decode_path(tail);
      if (seg && *seg == target && decodedTail && *decodedTail == decodedRest) return std::string(tail);
    }
  }
  return escapePath(decodedRest);
}

}  // namespace hostproxy
