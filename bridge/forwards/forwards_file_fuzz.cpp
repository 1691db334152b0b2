// Fuzz target: forwards.json as a bridge started after a crash reads it back
// from its control folder.
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "forwards/forwards.hpp"
#include "hosts/host_registry.hpp"

using namespace zorvi::bridge;

namespace {

// A private folder for the run, removed when the run ends.
struct ControlDir {
  std::string path;
  ControlDir() : path("/tmp/zorvi-forwards-fuzz-XXXXXX") {
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~ControlDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& control_dir() {
  static const ControlDir dir;
  return dir.path;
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
