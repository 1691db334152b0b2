// Fuzz target: captured lines with SGR sequences, whose colours and
// attributes are carried from line to line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tmux/sgr_carry.hpp"

using namespace zorvi::bridge::tmux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  while (!input.empty()) {
    auto end = input.find('\n');
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  auto carried = carry_attributes(lines);
  if (carried.size() != lines.size()) std::abort();

  // The state a line ends with, written out and read again, is the same state.
  SgrState state;
  for (const auto& line : lines) state.apply_text(line);
  auto sequence = state.sequence();
  SgrState again;
  again.apply_text(sequence);
  if (again.sequence() != sequence) std::abort();
  return 0;
}
