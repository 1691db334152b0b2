// Fuzz target: the bodies of forward and unforward requests.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forwards/request_body.hpp"

using namespace zorvi::bridge::forwards;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  decode_forward_request(body);
  decode_unforward_request(body);
  return 0;
}
