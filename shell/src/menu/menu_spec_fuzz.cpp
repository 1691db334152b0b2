// Fuzz target: the menu description a page sends, decoded, checked and, when
// it passes, made into a menu bar model.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "menu/menu_spec.hpp"
#include "platform/strict_json.hpp"

using namespace zorvi::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json json;
  try {
    json = zorvi::shell::platform::parse_json_strict(text);
  } catch (const std::exception&) {
    return 0;
  }
  MenuSpec spec;
  try {
    spec = decode_menu_spec(json);
  } catch (const MenuDecodeError&) {
    return 0;
  }
  if (!validate_menu_spec(spec)) build_menu_bar(spec, "Zorvi", "1.0.0");
  return 0;
}
