// Fuzz target: one line of a herdr control stream, as a remote herdr writes it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "herdr/control_protocol.hpp"

using namespace zorvi::bridge::herdr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_herdr_control_line(line);
  // base64 never decodes to more than it takes.
  if (parsed.bytes.size() > line.size()) std::abort();
  return 0;
}
