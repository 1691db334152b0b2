#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::shell {

struct HeadFault {
  std::uint16_t status;  // 400, or 501 for a transfer coding we cannot frame
  std::string message;
};

// A head that upstreams might read differently from us is refused before
// anything is relayed: bare LF line ends, a CR or NUL inside a line, folded
// lines, a malformed request line or field name, a second Host, and body
// framing that is ambiguous (Content-Length with Transfer-Encoding, two
// Content-Lengths) or not chunked.
std::optional<HeadFault> head_fault(std::string_view head);

}  // namespace zorvi::shell
