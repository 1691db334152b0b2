// Fuzz target: a client's request head through the bridge's request path:
// head parsing, framing checks, path and query decoding, the front door's
// prefix and admission, target validation, and the head the daemon would
// get, which the HTTP library must read back as the same request.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "hosts/ssh_target.hpp"
#include "hosts/upstream_request.hpp"
#include "server/desktop_bridge.hpp"
#include "server/http_server.hpp"
#include "http/json_escape.hpp"
#include "http/path_escape.hpp"
#include "http/path_escape.hpp"

using namespace zorvi::bridge;

namespace {

// Aborts rather than asserts, so a failed check still ends the run in a build with NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// Builds the daemon's head from the client's, writes it out as text and parses that text again. A
// header that let extra lines or a second message boundary through would come back as a different
// request and fail a check.
void check_upstream_head(const http::request_header<>& in, const std::string& target,
                         const std::string& decoded_rest, const std::string& raw_path, const std::string& raw_query,
                         RequestParser& parser) {
  auto parsed = hosts::parse_ssh_target(target);
  // A target that does not parse, or a decoded path with control bytes, ends here, so the checks
  // below cover only heads built from accepted input.
  if (!parsed || has_control_bytes(decoded_rest)) return;
  std::optional<std::uint64_t> length;
  if (parser.content_length()) length = *parser.content_length();
  // A declared length decides first: "Content-Length: 0" gives length 0 and no body, while a
  // request with neither length nor chunking gives no length and no body.
  bool has_body = length ? *length > 0 : parser.chunked();
  std::string out_target = hosts::upstream_target(raw_path, raw_query, target, decoded_rest);
  auto head = hosts::upstream_head(in, out_target, parsed->gateway, length, has_body);

  std::ostringstream text;
  text << head;
  BoundedParser<true, http::empty_body> again;
  // Without eager parsing the parser stops at the end of the head, so no body bytes are needed.
  again.eager(false);
  beast::error_code ec;
  std::string wire = text.str();
  again.put(asio::buffer(wire), ec);
  check(!ec && again.is_header_done());
  const auto& back = again.get();
  check(back.method_string() == in.method_string() && !back.method_string().empty());
  check(back.target() == out_target);
  check(back.count(http::field::host) == 1 && back[http::field::host] == parsed->gateway);
  check(back.count("X-Forwarded-For") == 0 && back.count("Forwarded") == 0);
  // Chunking is expected only for a body of unknown length; a known length, even 0, must not turn
  // into chunks.
  check(again.chunked() == (has_body && !length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context io;
  static beast::tcp_stream stream(io);
  std::string_view input(reinterpret_cast<const char*>(data), size);

  RequestParser parser;
  parser.header_limit(1 << 20);
  parser.eager(false);
  beast::error_code ec;
  parser.put(asio::buffer(input.data(), input.size()), ec);
  if (ec || !parser.is_header_done()) return 0;
  const auto& in = parser.get().base();
  // Past this point chunking and a Content-Length cannot both be present, which the body test in
  // check_upstream_head relies on.
  if (framing_refusal(in)) return 0;

  std::string_view raw_target = in.target();
  if (raw_target.empty() || raw_target[0] != '/') return 0;
  auto q = raw_target.find('?');
  beast::flat_buffer buffer;
  HttpExchange ex{stream, buffer, parser};
  // "/a?b=1" splits into "/a" and "b=1"; without a "?" the whole target is the path and the query
  // is empty.
  ex.raw_path = std::string(raw_target.substr(0, q));
  ex.raw_query = q == std::string_view::npos ? std::string() : std::string(raw_target.substr(q + 1));
  auto decoded = decode_path(ex.raw_path);
  if (!decoded) return 0;
  ex.path = *decoded;
  for (auto key : {"host", "mux", "muxSession", "pane", "hideSidebar"}) {
    // The escaped text is dropped: the call is here to run the query decoder and the escaper on
    // client bytes.
    if (auto v = ex.query_value(key)) escape_html_in_json(*v);
  }

  // The front door's one "/gateway/" prefix.
  if (ex.path.starts_with("/gateway/")) {
    // "/gateway/hosts/h/x" leaves "hosts/h/x", and the path becomes "/hosts/h/x". The raw path is
    // cut to match, since the upstream target is built from it.
    std::string rest = ex.path.substr(std::string_view("/gateway/").size());
    ex.raw_path = strip_raw_prefix(ex.raw_path, "/gateway/", rest);
    ex.path = "/" + rest;
  }
  if (!admitted(ex.path, ex) || !ex.path.starts_with("/hosts/")) return 0;

  std::string_view rest = std::string_view(ex.path).substr(std::string_view("/hosts/").size());
  auto slash = rest.find('/');
  // Needs a non-empty target followed by a slash: "/hosts/h" and "/hosts//x" both stop here.
  if (slash == std::string_view::npos || slash == 0) return 0;
  check_upstream_head(in, std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)), ex.raw_path,
                      ex.raw_query, parser);
  return 0;
}
