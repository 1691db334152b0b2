#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "zorvi/common/utf8.hpp"

namespace zorvi::shell {

// Offset just past the first "\r\n\r\n" at or after `from`, or npos.
std::size_t find_head_end(std::string_view buffer, std::size_t from = 0);

using zorvi::common::is_valid_utf8;

struct RequestLine {
  std::string method;  // empty when missing
  std::string target;  // empty when missing
};

// First line of the head, split on runs of white space.
RequestLine parse_request_line(std::string_view head);

// The path the router looks at; never percent-decoded.
std::string request_path(std::string_view target);

std::string_view trim_space(std::string_view text);

// Calls `visit(name, value)` (both trimmed) for each line after the request
// line that contains ":"; lines are split at "\n" with a trailing "\r" removed.
template <typename Visit>
void for_each_header(std::string_view head, Visit&& visit) {
  std::size_t pos = head.find('\n');
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    std::size_t start = pos + 1;
    pos = head.find('\n', start);
    std::string_view line = head.substr(start, pos == std::string_view::npos ? head.size() - start : pos - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    visit(trim_space(line.substr(0, colon)), trim_space(line.substr(colon + 1)));
  }
}

}  // namespace zorvi::shell
