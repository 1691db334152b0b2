/*
 * Decides from a complete request head what the server should do, and returns that as a Route
 * without touching the socket. The checks run in a fixed order: encoding, then the head check for
 * paths to be relayed, then the listener's admission policy. Only a request that passes them
 * reaches the choice between relay, preview origin, release feed and static assets. Refusals are
 * Routes too, with their body ready to send.
 */
#include "route.hpp"

#include <nlohmann/json.hpp>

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

// Compares whole segments, so "/a/../b" matches but "/a/..b" does not. The last segment has no
// slash after it and is tested before the loop ends.
bool has_dot_segment(std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// `body` is kept as a view, so it must outlive the Route; text built for one request goes into
// owned_body instead.
Route answer(std::uint16_t status, std::string_view content_type, std::string_view body, bool head_only) {
  Route route;
  route.status = status;
  route.content_type = content_type;
  route.body = body;
  route.head_only = head_only;
  return route;
}

Route refuse(std::string_view message) {
  Route route = answer(403, application_json, {}, false);
  route.owned_body = json_error_body(message);
  return route;
}

}  // namespace

bool is_preview_path(std::string_view path) {
  std::string_view rest;
  if (path.starts_with("/gateway/hosts/")) {
    rest = path.substr(std::string_view("/gateway/hosts/").size());
    std::size_t slash = rest.find('/');
    // Refuses an empty host segment and a host with nothing after it. "/gateway/hosts/box/zeri/a"
    // goes on as "/zeri/a".
    if (slash == 0 || slash == std::string_view::npos) return false;
    rest.remove_prefix(slash);
  } else if (path.starts_with("/gateway/")) {
    // Drops "/gateway" but keeps the slash, so both forms leave a rest that starts with "/".
    rest = path.substr(std::string_view("/gateway").size());
  } else {
    return false;
  }
  // The slash in the prefix keeps out siblings such as "/zerix".
  if (rest != "/zeri" && !rest.starts_with("/zeri/")) return false;
  // Lower case lets one list catch both "%2E" and "%2e".
  std::string lower = common::ascii_lower(path);
  for (std::string_view escaped : {"%2e", "%2f", "%5c", "\\"})
    if (lower.find(escaped) != std::string::npos) return false;
  return !has_dot_segment(path);
}

Route route_request(std::string_view head, const Listener& listener, const ServerContext& context) {
  Route route;
  if (!common::is_valid_utf8(head)) {
    route.kind = Route::Kind::drop;
    route.error = "non-UTF-8 request header";
    return route;
  }
  RequestLine line = parse_request_line(head);
  std::string path = request_path(line.target);
  const bool previews = listener.kind == Listener::Kind::previews;
  // Settled before any refusal, because the head check depends on it.
  bool relayed = previews ? is_preview_path(path) : is_relay_path(path);
  // What is relayed must mean the same to the upstream as to us; answers
  // served from memory need no such care.
  if (auto fault = relayed ? head_fault(head) : std::nullopt) {
    route = answer(fault->status, application_json, {}, false);
    route.owned_body = json_error_body(fault->message);
    return route;
  }
  if (auto refusal = refusal_for(listener.admission, head)) return refuse(*refusal);
  // Pages a daemon serves run here, apart from the app: they get nothing of
  // it, neither its files nor its routes to the daemon and the bridge.
  if (previews && !relayed) return refuse("forbidden: only previews are served here");

  bool head_only = line.method == "HEAD";
  if (relayed) {
    route.kind = Route::Kind::relay;
    route.head_only = head_only;
    // The target goes on as received, query included; `path` served only to choose the route.
    route.target = std::move(line.target);
    return route;
  }
  if (path == "/desktop/preview-origin") {
    route = answer(200, application_json, {}, head_only);
    route.owned_body = nlohmann::json{{"origin", context.previews_origin}}.dump();
    return route;
  }
  if (auto feed = release_feed_for_path(path)) {
    route.kind = Route::Kind::feed;
    route.head_only = head_only;
    route.feed = *feed;
    return route;
  }
  // Comes after the relay and feed branches, so the limit to GET and HEAD binds static assets
  // alone.
  if (line.method != "GET" && line.method != "HEAD") return answer(405, text_plain, "method not allowed", head_only);
  StaticAnswer found = serve_static(path, context.config.assets);
  return answer(found.status, found.content_type, found.body, head_only);
}

}  // namespace zorvi::shell
