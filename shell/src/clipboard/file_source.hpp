#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/command_channel.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Largest clipboard file answered: the page holds the whole file at once.
inline constexpr std::uint64_t kMaxClipboardFileBytes = std::uint64_t{1} << 30;

// A regular file (links followed) opened for reading in pieces, or the path,
// ": " and the reason it cannot be (a file over kMaxClipboardFileBytes:
// "File too large"). Anything but a regular file is refused without being
// opened for long, so a FIFO or a device can never block.
std::variant<std::shared_ptr<platform::ByteSource>, std::string> open_file_source(
    const std::string& path, std::function<std::optional<std::string>()> still_valid = {});

}  // namespace zorvi::shell
