/*
 * Checks a request head in two passes: byte by byte, so that CR and LF appear only as CRLF pairs,
 * then line by line for the request line and the headers. The second pass splits on CRLF alone and
 * so relies on the first. The first fault met ends the check, and an empty result means the head
 * passed.
 */
#include "head_check.hpp"

#include "request_head.hpp"

namespace zorvi::shell {
namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

HeadFault bad(std::string message) { return HeadFault{400, std::move(message)}; }

std::optional<HeadFault> request_line_fault(std::string_view line) {
  std::size_t sp1 = line.find(' ');
  // Without a first space, sp1 + 1 would wrap to 0 and search from the front again, so npos is
  // passed on.
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces may occur: "GET  / HTTP/1.1" has them at 3, 4 and 6 and is refused.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return bad("malformed request line");
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return bad("malformed request line");
  // The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return bad("malformed request line");
  return std::nullopt;
}

}  // namespace

std::optional<HeadFault> head_fault(std::string_view head) {
  while (head.ends_with("\r\n\r\n")) head.remove_suffix(2);
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '\0') return bad("NUL in request head");
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) return bad("bare LF in request head");
    if (c == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return bad("CR inside a request head line");
  }
  std::size_t end = head.find("\r\n");
  if (auto fault = request_line_fault(head.substr(0, end))) return fault;

  int hosts = 0, lengths = 0;
  std::string length_value;
  bool chunked = false, transfer_encoding = false;
  while (end != std::string_view::npos) {
    std::size_t start = end + 2;
    end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') return bad("folded header line");
    std::size_t colon = line.find(':');
    // A space before the colon fails here too, as it is no token character.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return bad("malformed header line");
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_space(line.substr(colon + 1));
    if (common::iequals_ascii(name, "host")) {
      if (++hosts > 1) return bad("more than one Host header");
    } else if (common::iequals_ascii(name, "content-length")) {
      ++lengths;
      // Eighteen digits stay below 2^63, so an accepted length fits a 64-bit integer.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos || value.size() > 18)
        return bad("invalid Content-Length");
      // Repeats are compared as text: "5" twice passes, "5" and "05" conflict.
      if (lengths > 1 && value != length_value) return bad("conflicting Content-Length headers");
      length_value = std::string(value);
    } else if (common::iequals_ascii(name, "transfer-encoding")) {
      if (transfer_encoding) return HeadFault{501, "unsupported transfer coding"};
      transfer_encoding = true;
      chunked = common::iequals_ascii(value, "chunked");
      if (!chunked) return HeadFault{501, "unsupported transfer coding"};
    }
  }
  // Checked after the loop because the two headers may come in either order.
  if (transfer_encoding && lengths > 0) return bad("both Content-Length and Transfer-Encoding");
  return std::nullopt;
}

}  // namespace zorvi::shell
