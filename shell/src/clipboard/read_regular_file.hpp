#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zorvi::shell {

// The whole content of a regular file (links followed), or the path, ": " and
// the reason it cannot be read. Anything but a regular file is refused
// without being opened for long, so a FIFO or a device can never block.
std::variant<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path);

}  // namespace zorvi::shell
