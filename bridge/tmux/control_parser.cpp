/*
 * Feeds lines one at a time through a small state machine that either collects a command's reply
 * or turns a notification into an event. A %begin line opens a block, and until its matching %end
 * or %error arrives each line is treated as reply content, even one that looks like a
 * notification. Pane output is unescaped on the way into its event by a decoder that works in
 * 16-byte blocks and finishes the tail byte by byte.
 */
#include "control_parser.hpp"

#include <emmintrin.h>

#include <cstring>

namespace zorvi::bridge::tmux {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of whitespace count as one separator, so no field is ever empty. The views point into `s`
// and live only as long as its storage.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Splits at the first separator only; without one, the whole text comes first and the second part
// is empty.
std::pair<std::string_view, std::string_view> cut(std::string_view s, char sep) {
  auto at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}};
  return {s.substr(0, at), s.substr(at + 1)};
}

// Bit 0 of a decimal flags field; 0 when it is not a number.
bool own_command_flag(std::string_view flags) {
  if (!flags.empty() && (flags[0] == '+' || flags[0] == '-')) flags.remove_prefix(1);
  if (flags.empty()) return false;
  for (char c : flags)
    if (c < '0' || c > '9') return false;
  // The last digit alone decides whether the number is odd, so a value of any length cannot
  // overflow.
  return (flags.back() - '0') % 2 == 1;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::optional<TmuxControlEvent> TmuxControlParser::feed(std::string_view line) {
  using Kind = TmuxControlEvent::Kind;
  if (in_block_) {
    for (std::string_view end : {std::string_view("%end "), std::string_view("%error ")}) {
      if (!line.starts_with(end)) continue;
      std::string_view rest = line.substr(end.size());
      // The space after the id must match too, or a block "1700 12" would be closed by "%end 1700
      // 123 1". A line that fails here stays part of the reply.
      if (rest.size() <= block_id_.size() || !rest.starts_with(block_id_) || rest[block_id_.size()] != ' ') continue;
      in_block_ = false;
      if (!own_block_) {
        block_lines_.clear();
        return std::nullopt;
      }
      TmuxControlEvent ev;
      ev.kind = Kind::reply;
      ev.lines = std::move(block_lines_);
      ev.failed = end == "%error ";
      block_lines_.clear();
      return ev;
    }
    if (!own_block_) return std::nullopt;
    if (stream_lines_) {
      TmuxControlEvent ev;
      ev.kind = Kind::reply_line;
      ev.line = line;
      return ev;
    }
    block_lines_.emplace_back(line);
    return std::nullopt;
  }

  auto [word, rest] = cut(line, ' ');
  if (word == "%begin") {
    auto f = fields(rest);
    if (f.size() != 3) return std::nullopt;
    block_id_.assign(f[0]).append(" ").append(f[1]);
    own_block_ = own_command_flag(f[2]);
    block_lines_.clear();
    in_block_ = true;
    return std::nullopt;
  }
  TmuxControlEvent ev;
  if (word == "%output") {
    // Cut only once, as the data may hold spaces that belong to the pane's output.
    auto [pane, data] = cut(rest, ' ');
    ev.kind = Kind::output;
    ev.pane = pane;
    unescape_tmux_output_into(data, ev.data);
    return ev;
  }
  if (word == "%window-close" || word == "%unlinked-window-close") {
    ev.kind = Kind::window_close;
    ev.window = trim(rest);
    return ev;
  }
  if (word == "%layout-change") {
    auto f = fields(rest);
    if (f.size() < 3) return std::nullopt;
    ev.kind = Kind::layout;
    ev.window = f[0];
    ev.full_layout = f[1];
    ev.layout = f[2];
    return ev;
  }
  if (word == "%session-changed") {
    ev.kind = Kind::session;
    ev.session = cut(rest, ' ').first;
    return ev;
  }
  if (word == "%exit") {
    ev.kind = Kind::exit;
    ev.reason = trim(rest);
    return ev;
  }
  return std::nullopt;
}

// The two buffers must not overlap: a whole-block store could overwrite input not yet read.
char* unescape_tmux_output_to(std::string_view text, char* o) {
  const char* p = text.data();
  const char* end = p + text.size();
  // 16 bytes at a time: copy them whole, then keep only those before the
  // first backslash. Output never runs ahead of input, so the whole-block
  // store stays inside the caller's buffer.
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    // Bit i stands for byte i, so the lowest set bit is the offset of the first backslash.
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)));
    if (mask == 0) {
      p += 16;
      o += 16;
      continue;
    }
    unsigned k = unsigned(__builtin_ctz(mask));
    p += k;
    o += k;
    // For example, "\033" gives 0*64 + 3*8 + 3 = 27. The length check comes first, so an escape
    // cut short at the end is kept literally.
    if (end - p >= 4 && is_octal(p[1]) && is_octal(p[2]) && is_octal(p[3])) {
      *o++ = char(((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')) & 0xff);
      p += 4;
    } else {
      *o++ = '\\';
      ++p;
    }
  }
  while (p < end) {
    if (*p == '\\' && end - p >= 4 && is_octal(p[1]) && is_octal(p[2]) && is_octal(p[3])) {
      *o++ = char(((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')) & 0xff);
      p += 4;
    } else {
      *o++ = *p++;
    }
  }
  return o;
}

void unescape_tmux_output_into(std::string_view text, std::string& out) {
  std::size_t old = out.size();
  // Grows to the upper bound, then trims to what was written; earlier content stays. `text` must
  // not view `out`, whose storage may move here.
  out.resize(old + text.size());
  char* end = unescape_tmux_output_to(text, out.data() + old);
  out.resize(std::size_t(end - out.data()));
}

std::string unescape_tmux_output(std::string_view text) {
  std::string out;
  unescape_tmux_output_into(text, out);
  return out;
}

}  // namespace zorvi::bridge::tmux
