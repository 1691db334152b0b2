// Fuzz target: lsof's field output, and the ssh command lines it names.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forwards/forwards.hpp"

using namespace zorvi::bridge::forwards;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  for (const auto& port : parse_lsof_output(output)) {
    if (port.port < 1 || port.pid < 1) std::abort();
    is_ssh_tunnel_listener(port.process);
  }
  ssh_tunnel_target(output);
  return 0;
}
