#include "close_reason.hpp"

#include "zorvi/common/utf8.hpp"

namespace zorvi::bridge::terminal {

std::string truncate_close_reason(std::string_view reason) {
  while (!reason.empty() && zorvi::common::is_ascii_space(reason.front())) reason.remove_prefix(1);
  while (!reason.empty() && zorvi::common::is_ascii_space(reason.back())) reason.remove_suffix(1);
  std::string out = zorvi::common::to_valid_utf8(reason);
  if (out.size() <= kCloseReasonMax) return out;
  std::size_t cut = kCloseReasonMax;
  // Back to the start of the character the limit falls in.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

}  // namespace zorvi::bridge::terminal
