#pragma once
#include <string_view>

namespace config {

// True for an absolute socket path of plain characters that cannot climb out
// of its folder ("/../" inside or "/.." at the end).
bool ValidTmuxSocketPath(std::string_view path);

}  // namespace config
