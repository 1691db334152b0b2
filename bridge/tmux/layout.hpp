// tmux control mode: finding one pane's size in a window layout.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvi::bridge::tmux {

struct PaneSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PaneSize&) const = default;
};

// The size of pane `pane_number` in a layout such as
// "a1b2,160x48,0,0{80x48,0,0,1,79x48,81,0,2}"; nullopt when the pane is not
// in it or the layout is malformed.
std::optional<PaneSize> tmux_layout_pane_size(std::string_view layout, int64_t pane_number);

// Reads a layout (after its checksum) depth first from the left.
class TmuxLayoutParser {
 public:
  TmuxLayoutParser(std::string_view text, int64_t target) : text_(text), target_(target) {}

  enum class Cell { failed, not_found, found };
  // Reads one cell; on `found`, `size()` holds the target pane's size.
  Cell cell(int depth = 0);
  // The longest run of ASCII digits as a decimal number; nullopt for an empty
  // run or one that does not fit in 64 bits.
  std::optional<int64_t> num();
  // Consumes `c` when it comes next.
  bool eat(char c);

  PaneSize size() const { return found_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int64_t target_;
  PaneSize found_;
};

}  // namespace zorvi::bridge::tmux
