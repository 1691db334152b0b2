// Fuzz target: forwards.json as a bridge started after a crash reads it back
// from its control folder.
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "forwards/forwards.hpp"
#include "hosts/host_registry.hpp"

using namespace zorvi::bridge;

namespace {

const std::string& control_dir() {
  static const std::string dir = [] {
    std::string templ = "/tmp/zorvi-forwards-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    return templ;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::asio::io_context io;
  hosts::HostRegistry registry(io.get_executor(), control_dir());
  {
    std::ofstream file(registry.forwards_file_path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  forwards::load_forward_state(registry);
  for (auto* bridge : registry.list())
    for (int port : bridge->forwarded_ports())
      if (!forwards::valid_port(port)) std::abort();
  return 0;
}
