// tmux control mode: the state of one pane, as one line of 26 fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvi::bridge::tmux {

// What the stream asks tmux for, one value per field below, in order.
inline constexpr std::string_view kTmuxPaneStateFormat =
    "#{pane_id}|#{window_id}|#{session_id}|#{pane_width}|#{pane_height}|#{alternate_on}|"
    "#{alternate_saved_x}|#{alternate_saved_y}|#{cursor_x}|#{cursor_y}|#{cursor_flag}|#{cursor_shape}|"
    "#{cursor_blinking}|#{scroll_region_upper}|#{scroll_region_lower}|#{keypad_cursor_flag}|#{keypad_flag}|"
    "#{insert_flag}|#{wrap_flag}|#{origin_flag}|#{mouse_standard_flag}|#{mouse_button_flag}|"
    "#{mouse_all_flag}|#{mouse_sgr_flag}|#{mouse_utf8_flag}|#{bracket_paste_flag}";

// Zero-based tmux coordinates. Numbers are 64-bit: tmux 3.3 prints
// 4294967295 for a saved position that was never set.
struct TmuxPaneState {
  std::string pane;
  std::string window;
  std::string session;
  int64_t width = 0;
  int64_t height = 0;
  bool alternate = false;
  int64_t alt_saved_x = 0;
  int64_t alt_saved_y = 0;
  int64_t cursor_x = 0;
  int64_t cursor_y = 0;
  bool cursor_visible = false;
  std::string cursor_shape;
  bool cursor_blinking = false;
  int64_t scroll_upper = 0;
  int64_t scroll_lower = 0;
  bool keypad_cursor = false;
  bool keypad = false;
  bool insert = false;
  bool wrap = false;
  bool origin = false;
  bool mouse_standard = false;
  bool mouse_button = false;
  bool mouse_all = false;
  bool mouse_sgr = false;
  bool mouse_utf8 = false;
  bool bracket_paste = false;

  bool operator==(const TmuxPaneState&) const = default;
};

// nullopt unless the line has exactly 26 fields, the first a pane id
// ("%..."), and a width and height above 0. A field that is not a number
// reads as 0; a flag is set only by "1".
std::optional<TmuxPaneState> parse_tmux_pane_state(std::string_view line);

}  // namespace zorvi::bridge::tmux
