#pragma once
#include <string>
#include <string_view>

namespace zorvi::bridge {

// "<", ">", "&", U+2028 and U+2029 become \u escapes, as browsers may read
// JSON inside HTML; safe on whole documents because those bytes only occur
// inside strings.
std::string escape_html_in_json(std::string_view json);

}  // namespace zorvi::bridge
