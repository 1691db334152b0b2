// clipboard: the clipboard's files and image for the page: the listing, one entry's bytes, the entries.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "platform/command_channel.hpp"
#include "runtime/runtime.hpp"

namespace zorvi::shell {

// An error text answered to the page.
struct CommandFailure {
  std::string text;
};

using ListingAnswer = std::variant<nlohmann::json, CommandFailure>;
// Bytes at hand (an image), a file to be read in pieces, or a failure.
using BytesAnswer = std::variant<std::vector<std::uint8_t>, std::shared_ptr<platform::ByteSource>, CommandFailure>;

// Body of `clipboard_files` once the caller is trusted: the clipboard's
// entries with the change count they were read at. Starts on the main
// thread; `done` is called there.
void clipboard_files(std::function<void(ListingAnswer)> done);

// Body of `clipboard_file` once the caller is trusted: the bytes of entry
// `index` of the listing made at `change_count`, answered only while the
// clipboard still holds what that listing saw. A file is opened off the main
// thread on `runtime` and answered as a source read in pieces, whose last
// piece checks the clipboard once more; `done` is called on the main thread.
void clipboard_file(Runtime& runtime, std::int64_t change_count, std::uint64_t index,
                    std::function<void(BytesAnswer)> done);

}  // namespace zorvi::shell
