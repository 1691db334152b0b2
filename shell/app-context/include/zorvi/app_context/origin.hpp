#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::shell::app_context {

// The application's own origin, served by the platform's app protocol.
inline constexpr const char* kAppOrigin = "zorvi://localhost";
// `app_origin` with the path "/".
inline constexpr const char* kAppOriginUrl = "zorvi://localhost/";

// Scheme and host lower-cased; the host as the URL parser writes it ("[::1]").
struct Origin {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // explicit, else the scheme's default
  bool operator==(const Origin&) const = default;
};

// Nothing when `url` is not an absolute URL.
std::optional<Origin> origin_of(std::string_view url);
std::optional<std::uint16_t> default_port(std::string_view scheme);
// False when either is not an absolute URL.
bool same_origin(std::string_view a, std::string_view b);
bool is_app_origin(std::string_view url);
std::string to_lower(std::string_view text);

}  // namespace zorvi::shell::app_context
