/*
 * Finds the size of one pane in a tmux layout text without building a tree. The text up to the
 * first comma is skipped, then cell calls itself for nested cells, all moving the same pos_
 * forward, until the target turns up or the text does not fit.
 */
#include "layout.hpp"

namespace zorvi::bridge::tmux {

namespace {
// tmux nests a handful of levels; a deeper text is not a layout, and
// recursion on it must not exhaust the stack.
constexpr int kMaxDepth = 64;
}  // namespace

std::optional<int64_t> TmuxLayoutParser::num() {
  std::size_t start = pos_;
  uint64_t value = 0;
  while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
    uint64_t digit = uint64_t(text_[pos_] - '0');
    // Tested before multiplying, so value never passes INT64_MAX.
    if (value > (uint64_t(INT64_MAX) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++pos_;
  }
  if (pos_ == start) return std::nullopt;
  return int64_t(value);
}

bool TmuxLayoutParser::eat(char c) {
  if (pos_ < text_.size() && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

TmuxLayoutParser::Cell TmuxLayoutParser::cell(int depth) {
  if (depth > kMaxDepth) return Cell::failed;
  auto width = num();
  if (!width || !eat('x')) return Cell::failed;
  auto height = num();
  // The two offsets must be present but are not kept.
  if (!height || !eat(',') || !num() || !eat(',') || !num()) return Cell::failed;
  // A further comma marks a pane: "80x12,0,0,1" is pane 1. A bracket instead opens a list of
  // cells.
  if (eat(',')) {
    auto pane = num();
    if (!pane) return Cell::failed;
    if (*pane != target_) return Cell::not_found;
    found_ = {*width, *height};
    return Cell::found;
  }
  char close;
  if (eat('{')) {
    close = '}';
  } else if (eat('[')) {
    close = ']';
  } else {
    return Cell::failed;
  }
  for (;;) {
    Cell child = cell(depth + 1);
    // Both found and failed end the walk at once.
    if (child != Cell::not_found) return child;
    if (eat(',')) continue;
    if (eat(close)) return Cell::not_found;
    return Cell::failed;
  }
}

std::optional<PaneSize> tmux_layout_pane_size(std::string_view layout, int64_t pane_number) {
  auto comma = layout.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  TmuxLayoutParser parser(layout.substr(comma + 1), pane_number);
  if (parser.cell() != TmuxLayoutParser::Cell::found) return std::nullopt;
  return parser.size();
}

}  // namespace zorvi::bridge::tmux
