/*
 * Reads a regular file in one piece through open_file_source, and turns an exception from the read
 * into an error text, so callers see a refused opening and a failed read alike.
 */
#include "clipboard/read_regular_file.hpp"

#include <stdexcept>

#include "clipboard/file_source.hpp"

namespace zorvi::shell {

std::variant<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path) {
  auto opened = open_file_source(path);
  if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
  const auto& source = std::get<std::shared_ptr<platform::ByteSource>>(opened);
  try {
    return source->read(0, static_cast<std::size_t>(source->size()));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace zorvi::shell
