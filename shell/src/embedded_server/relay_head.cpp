/*
 * Decides from the text of a request whether the bridge may serve it and whether it asks for a
 * WebSocket, and builds the bytes that go upstream. The functions keep no state between calls and
 * only read the views they are given. The upgrade answer is meant to be passed on to the rewrite,
 * where it decides what happens to the connection headers.
 */
#include "relay_head.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "request_head.hpp"

namespace zorvi::shell {
namespace {

// Gives -1 for a character that is no hex digit, which lets form_decode test a digit before using
// its value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-data decoding: "+" is a blank, bad escapes stay as written.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For "h%6Fst" this computes 6 * 16 + 15 = 111, the letter "o", so the name reads "host".
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Takes the query apart at each "&" and looks for one pair named "host" with a value. An empty
// pair does not end the search: "host=&host=x" fails on the first piece and succeeds on the
// second.
bool has_nonempty_host_pair(std::string_view query) {
  std::size_t i = 0;
  while (i <= query.size()) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(i, amp - i);
    // For the last piece amp equals the query's size, so i ends up one past it and the loop stops.
    i = amp + 1;
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    // Invalid UTF-8 would be replaced, which leaves a non-empty value non-empty.
    if (form_decode(name) == "host" && !value.empty()) return true;
  }
  return false;
}

}  // namespace

bool is_bridge_eligible(std::string_view target) {
  std::string text = "http://localhost";
  text.append(target);
  auto parsed = boost::urls::parse_uri(text);
  // The target is appended straight after the host name, so one without a leading "/" can change
  // the host: "*" gives "localhost*", which is refused here.
  if (!parsed || parsed->encoded_host() != "localhost") return false;
  boost::urls::url url(*parsed);
  // Dot segments must be resolved before the comparisons below: "/gateway/x/../hosts/y" becomes
  // "/gateway/hosts/y" and then matches the prefix.
  url.normalize_path();
  std::string_view path = url.encoded_path();
  if (path.starts_with("/gateway/hosts/")) return true;
  if (path == "/gateway/v1/hosts/forward" || path == "/gateway/v1/hosts/forwards" ||
      path == "/gateway/v1/hosts/unforward")
    return true;
  return path == "/gateway/v1/pty" && has_nonempty_host_pair(url.encoded_query());
}

bool wants_upgrade(std::string_view head) {
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t nl = head.find('\n', start);
    if (nl == std::string_view::npos) nl = head.size();
    std::string_view line = head.substr(start, nl - start);
    start = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The whole value must match, so a list such as "websocket, h2c" does not count.
    if (common::iequals_ascii(trim_space(line.substr(0, colon)), "upgrade") &&
        common::iequals_ascii(trim_space(line.substr(colon + 1)), "websocket"))
      return true;
  }
  return false;
}

std::string rewrite_head(std::string_view head, std::string_view body_start, bool upgrade,
                         const std::string* bridge_token, bool keep_upstream) {
  while (head.ends_with("\r\n")) head.remove_suffix(2);
  std::string out;
  out.reserve(head.size() + body_start.size() + 32);
  auto add_line = [&out](std::string_view a, std::string_view b = {}) {
    out.append(a).append(b).append("\r\n");
  };

  // The closing blank line is already cut off, so new headers can be added at the end. A head with
  // only a request line has no CRLF left; end is then npos and the loop is skipped.
  std::size_t end = head.find("\r\n");
  add_line(head.substr(0, end));
  bool saw_host = false;
  while (end != std::string_view::npos) {
    std::size_t start = end + 2;
    end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      add_line(line);
      continue;
    }
    std::string_view name = trim_space(line.substr(0, colon));
    if (common::iequals_ascii(name, "host")) {
      add_line("Host: ", upstream_host);
      saw_host = true;
    } else if (common::iequals_ascii(name, "origin")) {
      add_line("Origin: http://", upstream_host);
    } else if (bridge_token && common::iequals_ascii(name, bridge_token_header)) {
      // The client never chooses the token the bridge sees.
    } else if (!upgrade && (common::iequals_ascii(name, "connection") || common::iequals_ascii(name, "keep-alive"))) {
      // The client's wishes do not concern the upstream connection.
    } else {
      add_line(line);
    }
  }
  if (!saw_host) add_line("Host: ", upstream_host);
  if (bridge_token) {
    out.append(bridge_token_header).append(": ");
    add_line(*bridge_token);
  }
  // A kept connection gets no Connection line at all, since HTTP/1.1 stays open by default. An
  // upgrade has kept the client's own lines.
  if (!upgrade && !keep_upstream) add_line("Connection: close");
  out.append("\r\n");
  out.append(body_start);
  return out;
}

}  // namespace zorvi::shell
