#pragma once
#include <string>
#include <string_view>

namespace zorvi::shell {

// Host (and Origin) that every relayed request carries, towards the daemon
// and the bridge alike.
inline constexpr std::string_view upstream_host = "127.0.0.1:24544";
inline constexpr std::string_view bridge_token_header = "X-Zorvi-Bridge-Token";

// The "/gateway/" forms of the routes the bridge's front door admits.
bool is_bridge_eligible(std::string_view target);

// Some line of the head says "Upgrade: websocket" (any letter case).
bool wants_upgrade(std::string_view head);

// The head as the upstream gets it, followed by `body_start`. A null
// `bridge_token` means the upstream is the daemon. Unless `keep_upstream`,
// a request that is no upgrade asks the upstream to close after answering.
std::string rewrite_head(std::string_view head, std::string_view body_start, bool upgrade,
                         const std::string* bridge_token, bool keep_upstream = false);

}  // namespace zorvi::shell
