#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge {

// Percent-encodes a decoded path the way a URL writer would ("/" kept).
std::string escape_path(std::string_view decoded);

// Percent-decoding of a path; nullopt on a malformed escape.
std::optional<std::string> decode_path(std::string_view s);

// Percent-decoding of one query key or value ("+" is a space); nullopt on a
// malformed escape.
std::optional<std::string> decode_query_component(std::string_view s);

bool has_control_bytes(std::string_view s);

// The raw (still encoded) path after one leading segment `prefix_segment`
// ("/gateway/"): the literal rest when the raw path spells that prefix,
// else the decoded rest re-encoded.
std::string strip_raw_prefix(std::string_view raw_path, std::string_view prefix, std::string_view decoded_rest);

// For "/hosts/<target>/<rest>": the raw <rest> when the raw path's target
// segment decodes to `target`, else `decoded_rest` re-encoded.
std::string raw_remainder(std::string_view raw_path, std::string_view prefix, std::string_view target,
                          std::string_view decoded_rest);

}  // namespace zorvi::bridge
