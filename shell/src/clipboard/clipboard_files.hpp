#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace zorvi::shell {

// An error text answered to the page.
struct CommandFailure {
  std::string text;
};

using ListingAnswer = std::variant<nlohmann::json, CommandFailure>;
using BytesAnswer = std::variant<std::vector<std::uint8_t>, CommandFailure>;

// Body of `clipboard_files` once the caller is trusted: the clipboard's
// entries with the change count they were read at. Starts on the main
// thread; `done` is called there.
void clipboard_files(std::function<void(ListingAnswer)> done);

// Body of `clipboard_file` once the caller is trusted: the bytes of entry
// `index` of the listing made at `change_count`, answered only while the
// clipboard still holds what that listing saw. Files are read off the main
// thread; `done` is called on the main thread.
void clipboard_file(std::int64_t change_count, std::uint64_t index, std::function<void(BytesAnswer)> done);

}  // namespace zorvi::shell
