// Fuzz target: the strict JSON reading the page's command bodies and the
// settings files go through.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/strict_json.hpp"

using zorvi::shell::platform::parse_json_strict;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value;
  try {
    value = parse_json_strict(text);
  } catch (const zorvi::shell::platform::DuplicateMember&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  }
  // What was read, written out, reads back the same.
  try {
    if (parse_json_strict(value.dump()) != value) std::abort();
  } catch (const std::invalid_argument&) {
    std::abort();
  }
  return 0;
}
