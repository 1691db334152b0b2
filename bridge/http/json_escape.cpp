/*
 * Copies JSON text byte by byte, swapping characters that HTML or JavaScript may treat specially
 * for escapes that parse back to the same string.
 */
#include "http/json_escape.hpp"

namespace zorvi::bridge {

std::string escape_html_in_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xe2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
      // In UTF-8 the two separators are E2 80 A8 and E2 80 A9.
      out += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  return out;
}

}  // namespace zorvi::bridge
