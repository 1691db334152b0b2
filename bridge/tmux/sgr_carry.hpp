// tmux control mode: carrying colours and attributes across captured lines.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::bridge::tmux {

// The graphic rendition in effect at some point of a terminal stream.
class SgrState {
 public:
  // Applies every SGR sequence (ESC [ ... m) found in `text`, in order.
  void apply_text(std::string_view text);
  // Applies the parameters of one SGR sequence ("1;31", "38;5;200", "").
  void apply_params(std::string_view params);
  // One SGR sequence that sets this state from the default; empty when the
  // state is the default.
  std::string sequence() const;

 private:
  enum Attr { kBold, kDim, kItalic, kUnderline, kBlink, kReverse, kHidden, kStrike, kOverline, kAttrCount };
  std::string attrs_[kAttrCount];  // the parameter that set each, empty when off
  std::string fg_, bg_, underline_colour_;
};

// capture-pane -e writes a colour or attribute once, where it starts, even
// when it runs on over the following lines; a repaint that resets at every
// line end would lose it. Each line gets the state in effect at its start.
std::vector<std::string> carry_attributes(const std::vector<std::string>& lines);

}  // namespace zorvi::bridge::tmux
