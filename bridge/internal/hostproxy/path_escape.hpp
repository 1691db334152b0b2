#pragma once
#include <string>
#include <string_view>

namespace hostproxy {

// Percent-encodes a decoded path the way a URL writer would ("/" kept).
std::string escapePath(std::string_view decoded);

bool hasControlBytes(std::string_view s);

// The raw (still encoded) path after one leading segment `prefixSegment`
// ("/gateway/"): the literal rest when the raw path spells that prefix,
// else the decoded rest re-encoded.
std::string stripRawPrefix(std::string_view rawPath, std::string_view prefix, std::string_view decodedRest);

// For "/hosts/<target>/<rest>": the raw <rest> when the raw path's target
// segment decodes to `target`, else `decodedRest` re-encoded.
std::string rawRemainder(std::string_view rawPath, std::string_view prefix, std::string_view target,
                         std::string_view decodedRest);

}  // namespace hostproxy
