// herdr control: base64 with the standard alphabet and padding.
#pragma once
#include <string>
#include <string_view>

namespace zorvi::bridge::herdr {

std::string base64_encode(std::string_view bytes);

struct Base64Decoded {
  std::string bytes;  // on error: the bytes of the whole groups before the fault
  bool ok = true;
};
// Strict: padding required, nothing after it. Line breaks are skipped.
Base64Decoded base64_decode(std::string_view text);

}  // namespace zorvi::bridge::herdr
