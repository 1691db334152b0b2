#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "release_feed.hpp"

namespace zorvi::shell {

struct ServerContext;
struct Listener;

// What a complete request head asks the server to do.
struct Route {
  enum class Kind { answer, relay, feed, drop };
  Kind kind = Kind::answer;
  bool head_only = false;
  // answer: the body is `owned_body` when that is set, else `body`, which
  // lives as long as the asset tree.
  std::uint16_t status = 0;
  std::string_view content_type;
  std::string_view body;
  std::string owned_body;
  std::string target;  // relay: the raw request target
  ReleaseFeed feed = ReleaseFeed::desktop;
  std::string error;  // drop: what to log

  std::string_view answer_body() const noexcept { return owned_body.empty() ? body : std::string_view(owned_body); }
};

// What `head`, read by `listener`, asks for.
Route route_request(std::string_view head, const Listener& listener, const ServerContext& context);

// Paths of the pages a daemon serves for previews, the only ones the
// previews' listener relays: the base of a host ("/gateway" or
// "/gateway/hosts/" and one segment) followed by "/zeri" and anything below
// it, with no dot segment and no escaped separator that could lead the
// daemon elsewhere once decoded.
bool is_preview_path(std::string_view path);

}  // namespace zorvi::shell
