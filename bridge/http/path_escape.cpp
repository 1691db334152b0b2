#include "http/path_escape.hpp"

#include "http/json_escape.hpp"

namespace zorvi::bridge {

std::string escape_path(std::string_view decoded) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : decoded) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool has_control_bytes(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string strip_raw_prefix(std::string_view raw_path, std::string_view prefix, std::string_view decoded_rest) {
  if (raw_path.starts_with(prefix)) {
    auto rest = raw_path.substr(prefix.size());
    auto decoded = decode_path(rest);
    if (decoded && *decoded == decoded_rest) return "/" + std::string(rest);
  }
  return "/" + escape_path(decoded_rest);
}

std::string raw_remainder(std::string_view raw_path, std::string_view prefix, std::string_view target,
                          std::string_view decoded_rest) {
  if (raw_path.starts_with(prefix)) {
    auto rest = raw_path.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
      auto seg = decode_path(rest.substr(0, slash));
      auto tail = rest.substr(slash + 1);
      auto decoded_tail = decode_path(tail);
      if (seg && *seg == target && decoded_tail && *decoded_tail == decoded_rest) return std::string(tail);
    }
  }
  return escape_path(decoded_rest);
}

}  // namespace zorvi::bridge
