/*
 * Answers the listing and the content of copied files from the live clipboard. Both requests go
 * through collect_entries, which asks for the offered formats and then, if there is one, the URI
 * list, each answer arriving in a callback. The change count ties the steps together: the listing
 * carries the count it was made under, and a later content request must bring the same one. Since
 * the clipboard can change between callbacks, the count is compared again before results are
 * passed on.
 */
#include "clipboard/clipboard_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "clipboard/clipboard_entries.hpp"
#include "clipboard/file_source.hpp"
#include "platform/pasteboard.hpp"

namespace zorvi::shell {
namespace {

using platform::Bytes;
using platform::Pasteboard;

constexpr const char* kChanged = "The clipboard changed";
constexpr const char* kNoSuchFile = "No such clipboard file";
constexpr const char* kUnreadableImage = "Unreadable clipboard image";

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The entries as the clipboard offers them now, with its format names.
void collect_entries(std::function<void(std::vector<ClipboardEntry>, std::vector<std::string>)> done) {
  auto& board = Pasteboard::general();
  board.request_targets([&board, done = std::move(done)](std::vector<std::string> targets) mutable {
    // Shared by the two ways of having no files: no URI list offered, or a list without file URIs.
    // It holds its own copies because it may run after the outer callback has returned.
    auto without_files = [done, targets]() {
      std::vector<ClipboardEntry> entries;
      if (std::ranges::count(targets, kPngTarget) || Pasteboard::decodable_image(targets))
        entries.push_back({ClipboardEntry::Kind::image, {}});
      done(std::move(entries), targets);
    };
    if (!std::ranges::count(targets, kUriListTarget)) return without_files();
    board.request_data(kUriListTarget, [done, targets, without_files](std::optional<Bytes> list) {
      const auto uris = list ? file_uris(std::string(list->begin(), list->end())) : std::vector<std::string>();
      // Copied files rule out the image, even when they are all gone.
      if (uris.empty()) return without_files();
      done(file_entries(uris, exists), targets);
    });
  });
}

// Prefers PNG as offered and asks for a conversion only when another decodable format is there.
// Missing and empty data both end in the same failure.
void read_image(const std::vector<std::string>& targets, std::function<void(BytesAnswer)> done) {
  auto answer = [done = std::move(done)](std::optional<Bytes> png) {
    if (png && !png->empty()) done(std::move(*png));
    else done(CommandFailure{kUnreadableImage});
  };
  auto& board = Pasteboard::general();
  if (std::ranges::count(targets, kPngTarget)) return board.request_data(kPngTarget, std::move(answer));
  auto other = Pasteboard::decodable_image(targets);
  if (!other) return answer(std::nullopt);
  board.request_image_as_png(*other, std::move(answer));
}

void open_file_off_main_thread(Runtime& runtime, std::string path, std::int64_t change_count,
                               std::function<void(BytesAnswer)> done) {
  using Opened = std::variant<std::shared_ptr<platform::ByteSource>, std::string>;
  // Shared by both closures: the first stores the outcome, the second reads it, so the second must
  // run after the first has finished.
  auto result = std::make_shared<Opened>();
  runtime.run_blocking(
      [path = std::move(path), change_count, result] {
        *result = open_file_source(path, [change_count]() -> std::optional<std::string> {
          if (Pasteboard::general().change_count() != change_count) return kChanged;
          return std::nullopt;
        });
      },
      [result, done = std::move(done)] {
        if (auto* error = std::get_if<std::string>(result.get())) return done(CommandFailure{std::move(*error)});
        done(std::move(std::get<std::shared_ptr<platform::ByteSource>>(*result)));
      });
}

}  // namespace

void clipboard_files(std::function<void(ListingAnswer)> done) {
  // Taken before any request, so a change during collection shows up as a difference at the end.
  const std::int64_t start = Pasteboard::general().change_count();
  collect_entries([start, done = std::move(done)](std::vector<ClipboardEntry> entries, std::vector<std::string>) {
    if (Pasteboard::general().change_count() != start) return done(CommandFailure{kChanged});
    done(clipboard_listing(start, entries));
  });
}

void clipboard_file(Runtime& runtime, std::int64_t change_count, std::uint64_t index,
                    std::function<void(BytesAnswer)> done) {
  // A stale count is refused before any request, since the index would refer to another listing.
  if (Pasteboard::general().change_count() != change_count) return done(CommandFailure{kChanged});
  collect_entries([&runtime, change_count, index, done = std::move(done)](std::vector<ClipboardEntry> entries,
                                                                           std::vector<std::string> targets) {
    // The index comes from the page and may be any unsigned value; it has to be checked before it
    // is used below.
    if (index >= entries.size()) return done(CommandFailure{kNoSuchFile});
    // Only what was read while the count held still is answered.
    auto checked = [change_count, done](BytesAnswer answer) {
      if (Pasteboard::general().change_count() != change_count) return done(CommandFailure{kChanged});
      done(std::move(answer));
    };
    // Refers into this callback's own vector, which ends with the callback; the path is therefore
    // passed by value to the work that goes on later.
    const ClipboardEntry& entry = entries[index];
    if (entry.kind == ClipboardEntry::Kind::file)
      open_file_off_main_thread(runtime, entry.path, change_count, std::move(checked));
    else read_image(targets, std::move(checked));
  });
}

}  // namespace zorvi::shell
