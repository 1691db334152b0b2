#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::shell {

// Which Host and Origin values this server answers. Guards against DNS
// rebinding and cross-site pages, which would otherwise reach the daemon and
// get the bridge token added for them.
struct AdmissionPolicy {
  std::vector<std::string> hosts;    // lower case, "name:port"
  std::vector<std::string> origins;  // serialized origins, lower-case scheme and host
  // Frames of a page of the same site may load this server's pages
  // (navigations only: their fetches still need an admitted origin).
  bool framed_by_site = false;
};

// The server's own hosts and origins, the app origin and, when `override_url`
// parses, its origin.
AdmissionPolicy make_admission_policy(std::uint16_t port, std::string_view app_origin,
                                      std::string_view override_url);

// "scheme://host[:port]" with scheme and host in lower case and a default
// port left out; nothing when `url` has no scheme and host.
std::optional<std::string> origin_of(std::string_view url);

// The listener for previews admits only itself: not the app, whose pages
// must not reach the daemon's pages as their own, and not the override.
AdmissionPolicy make_previews_admission_policy(std::uint16_t port);

// Nothing when the head may be served, else the refusal text.
std::optional<std::string> refusal_for(const AdmissionPolicy& policy, std::string_view head);

}  // namespace zorvi::shell
