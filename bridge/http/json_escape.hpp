#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge {

// "<", ">", "&", U+2028 and U+2029 become \u escapes, as browsers may read
// JSON inside HTML; safe on whole documents because those bytes only occur
// inside strings.
std::string escape_html_in_json(std::string_view json);

// Percent-decoding of one query key or value ("+" is a space); nullopt on a
// malformed escape.
std::optional<std::string> decode_query_component(std::string_view s);

// Percent-decoding of a path; nullopt on a malformed escape.
std::optional<std::string> decode_path(std::string_view s);

}  // namespace zorvi::bridge
