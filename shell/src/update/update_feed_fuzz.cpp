// Fuzz target: the update feed the updater downloads.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "update/update_feed.hpp"

using namespace zorvi::shell::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    auto answer = read_feed(body, "1.2.3", kPlatformKey);
    // read_feed refuses a version that does not parse, the empty one included, so this abort marks
    // a broken promise. Exceptions other than runtime_error also end the run.
    if (answer.kind == FeedAnswer::release && answer.found.version.empty()) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
