/*
 * Encodes bytes to padded base64 and decodes it strictly, working on groups of three bytes and
 * four characters held in one 24-bit value. The decoder looks characters up in a table built at
 * compile time from the encoder's alphabet, so the two cannot drift apart.
 */
#include "base64.hpp"

#include <array>

namespace zorvi::bridge::herdr {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  // -1 marks characters outside the alphabet; = is one of them, so padding in a wrong place fails
  // the lookup.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(at(i)) << 16) | (uint32_t(at(i + 1)) << 8) | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    // The one or two bytes left over sit at the top of the 24 bits: "f" is 0x660000, whose first
    // two sextets are 25 and 32, giving "Zg==".
    uint32_t v = uint32_t(at(i)) << 16;
    if (rest == 2) v |= uint32_t(at(i + 1)) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Base64Decoded base64_decode(std::string_view text) {
  Base64Decoded out;
  out.bytes.reserve(text.size() / 4 * 3);
  char group[4];
  int n = 0;
  bool ended = false;  // a padded group was read: nothing may follow
  for (char c : text) {
    // Skipped before the ended check, so a line break may still follow the padding.
    if (c == '\r' || c == '\n') continue;
    if (ended) {
      out.ok = false;
      return out;
    }
    group[n++] = c;
    if (n < 4) continue;
    n = 0;
    int pad = group[3] == '=' ? (group[2] == '=' ? 2 : 1) : 0;
    uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      int8_t d = kTable[static_cast<unsigned char>(group[k])];
      if (d < 0) {
        out.ok = false;
        return out;
      }
      v = (v << 6) | uint32_t(d);
    }
    // Moves the digits up to their place in a full group. "Zh==" gives 0x661, then 0x661000, and
    // the 0x1000 left in the low 16 bits gets it refused below.
    v <<= 6 * pad;
    // Bits that padding drops must be zero, as in every strict decoder.
    if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) {
      out.ok = false;
      return out;
    }
    out.bytes += char(v >> 16);
    if (pad < 2) out.bytes += char((v >> 8) & 0xff);
    if (pad < 1) out.bytes += char(v & 0xff);
    ended = pad > 0;
  }
  // Characters of an unfinished group are left over, so the padding is missing or the text was
  // cut.
  if (n != 0) out.ok = false;
  return out;
}

}  // namespace zorvi::bridge::herdr
