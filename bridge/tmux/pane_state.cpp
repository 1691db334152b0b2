/*
 * Turns one line of bar-separated fields into a TmuxPaneState. The line is split into views first,
 * then the field count and pane id are checked, and then fields are converted by position, so the
 * indexes must follow the order of kTmuxPaneStateFormat. Conversion itself cannot fail; a bad
 * number just becomes 0.
 */
#include "pane_state.hpp"

#include <charconv>
#include <vector>

namespace zorvi::bridge::tmux {

namespace {

int64_t integer(std::string_view s) {
  // from_chars accepts a minus sign but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field has to be a number: "12x" gives 0, not 12.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

bool flag(std::string_view s) { return s == "1"; }

}  // namespace

std::optional<TmuxPaneState> parse_tmux_pane_state(std::string_view line) {
  std::vector<std::string_view> f;
  for (;;) {
    auto bar = line.find('|');
    f.push_back(line.substr(0, bar));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
    // Stops a line with very many bars from growing the vector.
    if (f.size() > 26) return std::nullopt;
  }
  if (f.size() != 26 || !f[0].starts_with('%')) return std::nullopt;
  TmuxPaneState s;
  s.pane = f[0];
  s.window = f[1];
  s.session = f[2];
  s.width = integer(f[3]);
  s.height = integer(f[4]);
  s.alternate = flag(f[5]);
  s.alt_saved_x = integer(f[6]);
  s.alt_saved_y = integer(f[7]);
  s.cursor_x = integer(f[8]);
  s.cursor_y = integer(f[9]);
  s.cursor_visible = flag(f[10]);
  s.cursor_shape = f[11];
  s.cursor_blinking = flag(f[12]);
  s.scroll_upper = integer(f[13]);
  s.scroll_lower = integer(f[14]);
  s.keypad_cursor = flag(f[15]);
  s.keypad = flag(f[16]);
  s.insert = flag(f[17]);
  s.wrap = flag(f[18]);
  s.origin = flag(f[19]);
  s.mouse_standard = flag(f[20]);
  s.mouse_button = flag(f[21]);
  s.mouse_all = flag(f[22]);
  s.mouse_sgr = flag(f[23]);
  s.mouse_utf8 = flag(f[24]);
  s.bracket_paste = flag(f[25]);
  // Also catches a size that did not parse, since that is 0 by now.
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  return s;
}

}  // namespace zorvi::bridge::tmux
