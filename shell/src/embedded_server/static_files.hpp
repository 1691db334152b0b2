#pragma once
#include <cstdint>
#include <string_view>

#include "asset_tree.hpp"

namespace zorvi::shell {

inline constexpr std::string_view text_plain = "text/plain; charset=utf-8";
inline constexpr std::string_view application_json = "application/json; charset=utf-8";

// An answer whose body lives at least as long as the asset tree.
struct StaticAnswer {
  std::uint16_t status;
  std::string_view content_type;
  std::string_view body;
};

// Content type by the served name's extension.
std::string_view content_type_for(std::string_view name);

// The static-file answer for a request path (GET or HEAD).
StaticAnswer serve_static(std::string_view path, const AssetLookup& lookup);

}  // namespace zorvi::shell
