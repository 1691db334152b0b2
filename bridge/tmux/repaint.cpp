#include "repaint.hpp"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <deque>
#include <locale.h>

#include "sgr_carry.hpp"

namespace zorvi::bridge::tmux {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string csi(int64_t a, int64_t b, char final) {
  return "\x1b[" + std::to_string(a) + ";" + std::to_string(b) + final;
}

// tmux reports never-set positions as 4294967295; keep every position on
// the pane rather than sending a terminal a number it may not parse.
int64_t on_pane(int64_t v, int64_t size) { return std::clamp<int64_t>(v, 0, std::max<int64_t>(size - 1, 0)); }

// Display width of a code point, as a UTF-8 terminal counts it.
int cell_width(char32_t c) {
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
  if (!utf8) return 1;
  locale_t previous = ::uselocale(utf8);
  int w = ::wcwidth(static_cast<wchar_t>(c));
  ::uselocale(previous);
  return w < 0 ? 1 : w;
}

// Length of the UTF-8 sequence at `at` and its code point; one byte (as
// U+FFFD) when it is not valid.
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& c) {
  auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
  if (n == 0 || at + n > s.size()) {
    c = 0xfffd;
    return 1;
  }
  c = n == 1 ? b : b & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    auto k = static_cast<unsigned char>(s[at + i]);
    if ((k & 0xc0) != 0x80) {
      c = 0xfffd;
      return 1;
    }
    c = (c << 6) | (k & 0x3f);
  }
  return n;
}

// Length of the escape sequence at `at` (ESC included).
std::size_t escape_length(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= s.size()) return 1;
  if (s[i] == '[') {
    for (++i; i < s.size(); ++i)
      if (s[i] >= 0x40 && s[i] <= 0x7e) return i + 1 - at;
    return s.size() - at;
  }
  if (s[i] == ']') {
    for (++i; i < s.size(); ++i) {
      if (s[i] == '\a') return i + 1 - at;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2 - at;
    }
    return s.size() - at;
  }
  return 2;
}

// The cell of a captured line that covers the pane's last column: its
// first column and the bytes that paint it with its own attributes.
struct LastCell {
  int64_t column = 0;
  std::string paint;
};

LastCell last_cell(std::string_view line, int64_t width) {
  std::string attributes;  // every SGR so far; each line starts from a reset
  int64_t column = 0;
  LastCell found{width - 1, " "};
  bool in_last = false;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      std::size_t n = escape_length(line, i);
      if (n > 2 && line[i + 1] == '[' && line[i + n - 1] == 'm') {
        attributes.append(line.substr(i, n));
        if (in_last) found.paint.append(line.substr(i, n));
      }
      i += n;
      continue;
    }
    char32_t c = 0;
    std::size_t n = decode_utf8(line, i, c);
    int w = cell_width(c);
    if (w == 0) {
      if (in_last) found.paint.append(line.substr(i, n));  // combining marks stay with their cell
    } else {
      if (column + w > width) break;
      in_last = column + w >= width;
      if (in_last) found = {column, attributes + std::string(line.substr(i, n))};
      column += w;
    }
    i += n;
  }
  return found;
}

}  // namespace

SplitCaptures tmux_split_captures(const std::vector<std::string>& plain, const std::vector<std::string>& aside,
                                  const TmuxPaneState& state) {
  SplitCaptures out;
  if (!state.alternate) {
    out.main_screen = plain;
    return out;
  }
  std::size_t height = std::size_t(std::max<int64_t>(state.height, 0));
  std::size_t k = plain.size() > height ? plain.size() - height : 0;
  out.main_screen.assign(plain.begin(), plain.begin() + std::ptrdiff_t(k));
  std::size_t from = aside.size() > height ? aside.size() - height : 0;
  out.main_screen.insert(out.main_screen.end(), aside.begin() + std::ptrdiff_t(from), aside.end());
  out.alternate_screen.assign(plain.begin() + std::ptrdiff_t(k), plain.end());
  return out;
}

std::optional<int> tmux_cursor_style(const std::string& shape, bool blinking) {
  if (shape == "block") return blinking ? 1 : 2;
  if (shape == "underline") return blinking ? 3 : 4;
  if (shape == "bar") return blinking ? 5 : 6;
  return std::nullopt;
}

namespace {

std::size_t pane_height(const TmuxPaneState& s) { return std::size_t(std::max<int64_t>(s.height, 0)); }

// The last column was written and the next character wraps.
bool pending_wrap(const TmuxPaneState& s) { return s.wrap && s.width > 0 && s.cursor_x == s.width; }

void append_main_line(std::string& out, bool first, std::string_view sgr, std::string_view line) {
  if (!first) out += "\r\n";
  out += sgr;
  out += line;
  out += kReset;
}

void append_alternate_start(std::string& out, const TmuxPaneState& s) {
  out += csi(on_pane(s.alt_saved_y, s.height) + 1, on_pane(s.alt_saved_x, s.width) + 1, 'H');
  out += "\x1b[?1049h";
}

void append_alternate_row(std::string& out, std::size_t row, std::string_view line) {
  out += csi(int64_t(row), 1, 'H');
  out += line;
  out += kReset;
}

// Scroll region, modes and cursor. `cursor_line` is the captured line of the
// cursor's row, needed only for a pending wrap.
void append_modes_and_cursor(std::string& out, const TmuxPaneState& s, std::string_view cursor_line) {
  if (s.scroll_upper != 0 || (s.scroll_lower != 0 && s.scroll_lower != s.height - 1))
    out += csi(s.scroll_upper + 1, s.scroll_lower + 1, 'r');
  if (s.keypad_cursor) out += "\x1b[?1h";
  if (s.keypad) out += "\x1b=";
  if (s.insert) out += "\x1b[4h";
  if (!s.wrap) out += "\x1b[?7l";
  if (s.mouse_standard) out += "\x1b[?1000h";
  if (s.mouse_button) out += "\x1b[?1002h";
  if (s.mouse_all) out += "\x1b[?1003h";
  if (s.mouse_sgr) out += "\x1b[?1006h";
  if (s.mouse_utf8) out += "\x1b[?1005h";
  if (s.bracket_paste) out += "\x1b[?2004h";
  if (auto style = tmux_cursor_style(s.cursor_shape, s.cursor_blinking))
    out += "\x1b[" + std::to_string(*style) + " q";
  // Origin mode sends the cursor home when it is set, and makes rows count
  // from the scroll region's top: set it first, then place the cursor.
  int64_t row = on_pane(s.cursor_y, s.height);
  if (s.origin) {
    out += "\x1b[?6h";
    row = std::max<int64_t>(row - on_pane(s.scroll_upper, s.height), 0);
  }
  if (pending_wrap(s)) {
    // Painting that cell again leaves a terminal in the same state.
    auto cell = last_cell(cursor_line, s.width);
    out += csi(row + 1, cell.column + 1, 'H');
    out += kReset;
    out += cell.paint;
    out += kReset;
  } else {
    out += csi(row + 1, on_pane(s.cursor_x, s.width) + 1, 'H');
  }
  if (!s.cursor_visible) out += "\x1b[?25l";
}

}  // namespace

std::string tmux_pane_snapshot(const std::vector<std::string>& main_screen,
                               const std::vector<std::string>& alternate_screen, const TmuxPaneState& s) {
  std::size_t size = 64;
  for (const auto& l : main_screen) size += l.size() + 6;
  for (const auto& l : alternate_screen) size += l.size() + 16;
  std::string out;
  out.reserve(size + 128);

  out += "\x1b" "c";
  for (std::size_t i = 0; i < main_screen.size(); ++i) append_main_line(out, i == 0, {}, main_screen[i]);
  std::size_t height = pane_height(s);
  if (s.alternate) {
    append_alternate_start(out, s);
    std::size_t from = alternate_screen.size() > height ? alternate_screen.size() - height : 0;
    for (std::size_t i = from, row = 1; i < alternate_screen.size(); ++i, ++row)
      append_alternate_row(out, row, alternate_screen[i]);
  }
  std::string_view cursor_line;
  if (pending_wrap(s)) {
    const auto& screen = s.alternate ? alternate_screen : main_screen;
    std::size_t first = screen.size() > height ? screen.size() - height : 0;
    std::size_t at = first + std::size_t(on_pane(s.cursor_y, s.height));
    if (at < screen.size()) cursor_line = screen[at];
  }
  append_modes_and_cursor(out, s, cursor_line);
  return out;
}

TmuxRepaintWriter::TmuxRepaintWriter(const TmuxPaneState& state, std::size_t piece_size, Emit emit)
    : state_(state), piece_size_(std::max<std::size_t>(piece_size, 1)), emit_(std::move(emit)) {
  out_ = "\x1b" "c";
}

void TmuxRepaintWriter::plain_line(std::string_view line) {
  std::string sgr = plain_sgr_.sequence();
  plain_sgr_.apply_text(line);
  // Outside the alternate screen every line is the main screen's, and only
  // a pending wrap needs the last rows kept; in it, the last rows are the
  // alternate screen and go out at the end.
  if (!state_.alternate) {
    append_main_line(out_, main_lines_++ == 0, sgr, line);
    if (pending_wrap(state_)) keep_last(last_plain_, sgr.append(line));
    hand_out(false);
    return;
  }
  keep_last(last_plain_, sgr.append(line));
  if (last_plain_.size() > pane_height(state_)) {
    append_main_line(out_, main_lines_++ == 0, {}, last_plain_.front());
    last_plain_.pop_front();
    hand_out(false);
  }
}

void TmuxRepaintWriter::aside_line(std::string_view line) {
  std::string sgr = aside_sgr_.sequence();
  aside_sgr_.apply_text(line);
  if (!state_.alternate) return;
  last_aside_.push_back(sgr.append(line));
  if (last_aside_.size() > pane_height(state_)) last_aside_.pop_front();
}

void TmuxRepaintWriter::keep_last(std::deque<std::string>& rows, std::string line) {
  rows.push_back(std::move(line));
  // In the alternate screen the caller takes the overflowing row itself.
  if (!state_.alternate && rows.size() > pane_height(state_)) rows.pop_front();
}

void TmuxRepaintWriter::finish() {
  if (state_.alternate) {
    for (const auto& l : last_aside_) append_main_line(out_, main_lines_++ == 0, {}, l);
    last_aside_.clear();
    append_alternate_start(out_, state_);
    std::size_t row = 1;
    for (const auto& l : last_plain_) append_alternate_row(out_, row++, l);
  }
  std::string_view cursor_line;
  std::size_t at = std::size_t(on_pane(state_.cursor_y, state_.height));
  if (pending_wrap(state_) && at < last_plain_.size()) cursor_line = last_plain_[at];
  append_modes_and_cursor(out_, state_, cursor_line);
  last_plain_.clear();
  hand_out(true);
}

void TmuxRepaintWriter::hand_out(bool all) {
  while (out_.size() >= piece_size_) {
    emit_(out_.substr(0, piece_size_));
    out_.erase(0, piece_size_);
  }
  if (all && !out_.empty()) {
    emit_(std::move(out_));
    out_.clear();
  }
}

std::string tmux_pane_repaint(const std::vector<std::string>& plain, const std::vector<std::string>& aside,
                              const TmuxPaneState& state) {
  std::string whole;
  TmuxRepaintWriter writer(state, std::string::npos, [&whole](std::string piece) { whole += piece; });
  for (const auto& line : plain) writer.plain_line(line);
  for (const auto& line : aside) writer.aside_line(line);
  writer.finish();
  return whole;
}

}  // namespace zorvi::bridge::tmux
