// tmux control mode: the bytes that repaint one pane from its captures.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane_state.hpp"
#include "sgr_carry.hpp"

namespace zorvi::bridge::tmux {

struct SplitCaptures {
  std::vector<std::string> main_screen;
  std::vector<std::string> alternate_screen;
};

// `plain` is capture-pane's output, `aside` the same with -a (the main
// screen tmux keeps while the pane shows its alternate screen). Outside the
// alternate screen, the plain capture is the main screen.
SplitCaptures tmux_split_captures(const std::vector<std::string>& plain, const std::vector<std::string>& aside,
                                  const TmuxPaneState& state);

// DECSCUSR's number for tmux's cursor shape; nullopt for a shape it has none for.
std::optional<int> tmux_cursor_style(const std::string& shape, bool blinking);

// A full reset, then the screens, scroll region, modes and cursor, so that a
// fresh terminal shows what the pane shows.
std::string tmux_pane_snapshot(const std::vector<std::string>& main_screen,
                               const std::vector<std::string>& alternate_screen, const TmuxPaneState& state);

// Builds a pane's repaint line by line as capture-pane -e's lines arrive
// (colours that run across lines carried, the screens split as
// tmux_split_captures does) and hands it out in pieces of `piece_size`
// bytes as they fill, so a large pane's capture is never held whole: only
// the last rows wait, when the alternate screen or a pending wrap needs them.
class TmuxRepaintWriter {
 public:
  using Emit = std::function<void(std::string piece)>;
  TmuxRepaintWriter(const TmuxPaneState& state, std::size_t piece_size, Emit emit);
  // capture-pane's lines, in order.
  void plain_line(std::string_view line);
  // capture-pane -a's lines, after every plain line.
  void aside_line(std::string_view line);
  // The rest: the alternate screen, modes and cursor, and the last piece.
  void finish();

 private:
  void keep_last(std::deque<std::string>& rows, std::string line);
  void hand_out(bool all);

  TmuxPaneState state_;
  std::size_t piece_size_;
  Emit emit_;
  std::string out_;
  SgrState plain_sgr_, aside_sgr_;
  std::deque<std::string> last_plain_, last_aside_;
  std::size_t main_lines_ = 0;
};

// The captures as capture-pane -e gave them, to the repaint: colours that
// run across lines are carried, then the screens split and painted.
std::string tmux_pane_repaint(const std::vector<std::string>& plain, const std::vector<std::string>& aside,
                              const TmuxPaneState& state);

}  // namespace zorvi::bridge::tmux
