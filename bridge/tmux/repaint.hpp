// tmux control mode: the bytes that repaint one pane from its captures.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pane_state.hpp"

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

// The captures as capture-pane -e gave them, to the repaint: colours that
// run across lines are carried, then the screens split and painted.
std::string tmux_pane_repaint(const std::vector<std::string>& plain, const std::vector<std::string>& aside,
                              const TmuxPaneState& state);

}  // namespace zorvi::bridge::tmux
