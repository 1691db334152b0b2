// Fuzz target: tmux control-mode lines as a remote tmux writes them, fed to
// the parser one by one, and the output unescaping in its three forms.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tmux/control_parser.hpp"

using namespace zorvi::bridge::tmux;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  TmuxControlParser parser;
  while (!input.empty()) {
    auto end = input.find('\n');
    auto line = input.substr(0, end);
    auto event = parser.feed(line);
    if (event && event->kind == TmuxControlEvent::Kind::output) check(event->data.size() <= line.size());
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }

  // Decoding never grows, and the three forms agree.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = unescape_tmux_output(text);
  check(decoded.size() <= text.size());
  std::string appended = "x";
  unescape_tmux_output_into(text, appended);
  check(appended == "x" + decoded);
  std::string room(text.size(), '\0');
  char* end = unescape_tmux_output_to(text, room.data());
  check(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) == decoded);
  return 0;
}
