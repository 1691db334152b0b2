// Fuzz target: a window layout from a remote tmux; the first byte picks the
// pane looked for.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tmux/layout.hpp"

using namespace zorvi::bridge::tmux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::int64_t pane = data[0] % 16;
  std::string_view layout(reinterpret_cast<const char*>(data + 1), size - 1);
  auto found = tmux_layout_pane_size(layout, pane);
  if (found && (found->width < 0 || found->height < 0)) std::abort();
  return 0;
}
