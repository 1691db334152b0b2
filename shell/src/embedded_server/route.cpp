#include "route.hpp"

#include "connection.hpp"
#include "head_check.hpp"
#include "request_head.hpp"
#include "response.hpp"
#include "static_files.hpp"

namespace zorvi::shell {
namespace {

bool is_relay_path(std::string_view path) {
  return path == "/events" || path.starts_with("/gateway/") || path.starts_with("/hosts/") ||
         path.starts_with("/v1/") || path.starts_with("/apps/");
}

Route answer(std::uint16_t status, std::string_view content_type, std::string_view body, bool head_only) {
  Route route;
  route.status = status;
  route.content_type = content_type;
  route.body = body;
  route.head_only = head_only;
  return route;
}

}  // namespace

Route route_request(std::string_view head, const ServerContext& context) {
  Route route;
  if (!common::is_valid_utf8(head)) {
    route.kind = Route::Kind::drop;
    route.error = "non-UTF-8 request header";
    return route;
  }
  RequestLine line = parse_request_line(head);
  std::string path = request_path(line.target);
  bool relayed = is_relay_path(path);
  // What is relayed must mean the same to the upstream as to us; answers
  // served from memory need no such care.
  if (auto fault = relayed ? head_fault(head) : std::nullopt) {
    route = answer(fault->status, application_json, {}, false);
    route.owned_body = json_error_body(fault->message);
    return route;
  }
  if (auto refusal = refusal_for(context.admission, head)) {
    route = answer(403, application_json, {}, false);
    route.owned_body = json_error_body(*refusal);
    return route;
  }

  bool head_only = line.method == "HEAD";
  if (relayed) {
    route.kind = Route::Kind::relay;
    route.head_only = head_only;
    route.target = std::move(line.target);
    return route;
  }
  if (auto feed = release_feed_for_path(path)) {
    route.kind = Route::Kind::feed;
    route.head_only = head_only;
    route.feed = *feed;
    return route;
  }
  if (line.method != "GET" && line.method != "HEAD") return answer(405, text_plain, "method not allowed", head_only);
  StaticAnswer found = serve_static(path, context.config.assets);
  return answer(found.status, found.content_type, found.body, head_only);
}

}  // namespace zorvi::shell
