// Fuzz target: a pane's state line from a remote tmux, then the repaint
// built from that state with the rest of the input as both captures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmux/pane_state.hpp"
#include "tmux/repaint.hpp"

using namespace zorvi::bridge::tmux;

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto end = input.find('\n');
  auto state = parse_tmux_pane_state(input.substr(0, end));
  if (!state || end == std::string_view::npos) return 0;
  // The screen a repaint fills is at most what the state says; keep it small
  // so that the run looks at the parsing, not at large blank screens.
  if (state->width > 512 || state->height > 256) return 0;
  auto rest = input.substr(end + 1);
  auto split = rest.find('\f');
  auto plain = lines_of(rest.substr(0, split));
  auto aside = split == std::string_view::npos ? std::vector<std::string>{} : lines_of(rest.substr(split + 1));
  tmux_pane_repaint(plain, aside, *state);
  tmux_cursor_style(state->cursor_shape, state->cursor_blinking);
  return 0;
}
