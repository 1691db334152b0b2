#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace zorvi::shell::platform {

inline constexpr const char* kAppScheme = "zorvi";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "zorvi://localhost";

// Bytes of the application's own page at an absolute path ("/index.html").
using AssetLookup = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;

// Serves `lookup` under the app origin and marks the scheme secure. Other
// hosts of the scheme, and misses, answer "not found".
void register_app_protocol(WebKitWebContext* context, AssetLookup lookup);

// Content type by the file name's extension; "application/octet-stream" otherwise.
std::string app_content_type(const std::string& path);

}  // namespace zorvi::shell::platform
