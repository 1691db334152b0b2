// Terminal streams: the reason text of a WebSocket close.
#pragma once
#include <string>
#include <string_view>

namespace zorvi::bridge::terminal {

inline constexpr std::size_t kCloseReasonMax = 120;

// Trimmed, valid UTF-8 (invalid sequences replaced) and at most 120 bytes,
// cut at a character boundary: a close frame's reason must be UTF-8 and fit
// in 123 bytes, or the peer fails the connection instead of reading it.
std::string truncate_close_reason(std::string_view reason);

}  // namespace zorvi::bridge::terminal
