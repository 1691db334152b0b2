#pragma once
#include <string>
#include <string_view>

namespace zorvi::common {

bool is_valid_utf8(std::string_view s);
// Length of the valid UTF-8 sequence that starts at s[i], or 0 when none does.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string to_valid_utf8(std::string_view s);
// ASCII letters A to Z lowered; every other byte, UTF-8 included, kept.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
// Equal but for the case of ASCII letters.
bool iequals_ascii(std::string_view a, std::string_view b);
inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace zorvi::common
