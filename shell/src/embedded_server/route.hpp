#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "release_feed.hpp"

namespace zorvi::shell {

struct ServerContext;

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

Route route_request(std::string_view head, const ServerContext& context);

}  // namespace zorvi::shell
