// Fuzz target: the embedded server's reading of a request head (strict check,
// admission, routing words) and, for a head it would relay, the rewritten
// head, which the HTTP library must read back carrying our Host and our
// token only.
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>

#include "embedded_server/admission.hpp"
#include "embedded_server/body_framing.hpp"
#include "embedded_server/head_check.hpp"
#include "embedded_server/relay_head.hpp"
#include "embedded_server/request_head.hpp"

using namespace zorvi::shell;
namespace http = boost::beast::http;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const AdmissionPolicy& policy() {
  static const AdmissionPolicy p = make_admission_policy(4321, "zorvi://localhost", "http://localhost:3000/");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t end = find_head_end(input);
  if (end == std::string_view::npos) return 0;
  std::string_view head = input.substr(0, end);
  std::string_view rest = input.substr(end);

  RequestLine line = parse_request_line(head);
  request_path(line.target);
  if (head_fault(head) || refusal_for(policy(), head)) return 0;

  bool upgrade = wants_upgrade(head);
  is_bridge_eligible(line.target);
  BodyFraming framing = BodyFraming::for_head(upgrade ? std::string_view{} : head);
  std::string_view body = rest.substr(0, framing.take(rest));
  const std::string token = "fuzz-token";
  std::string out = rewrite_head(head, body, upgrade, &token);

  // The head the upstream admits by: Host and token from it alone (request
  // trailers are the upstream's own business).
  std::string_view out_head = std::string_view(out).substr(0, find_head_end(out));
  http::request_parser<http::empty_body> parser;
  parser.skip(true);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(out_head.data(), out_head.size()), ec);
  // A head the library refuses outright is refused by an upstream of the
  // same kind too; what it accepts must be exactly what we meant to send.
  if (ec && ec != http::error::need_more) return 0;
  check(parser.is_header_done());
  const auto& req = parser.get();
  check(req.count(http::field::host) == 1 && req[http::field::host] == upstream_host);
  check(req.count(bridge_token_header) == 1 && req[bridge_token_header] == token);
  return 0;
}
