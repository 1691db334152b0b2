#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvi::shell::platform {

using Bytes = std::vector<std::uint8_t>;

// The desktop's clipboard (the CLIPBOARD selection) and a change count of our
// own: it moves on each change of owner the display reports, so two reads
// with the same count saw the same contents. Main thread only; every read is
// asynchronous and calls back on the main thread.
class Pasteboard {
 public:
  // The one instance, made on first use.
  static Pasteboard& general();

  std::int64_t change_count() const { return change_count_; }

  // Names of the formats offered now (empty when nothing is offered).
  void request_targets(std::function<void(std::vector<std::string>)> done);
  // The data in one format, or nothing when the owner gives none.
  void request_data(const std::string& target, std::function<void(std::optional<Bytes>)> done);
  // The image offered as `target`, decoded and encoded as PNG; nothing
  // when the owner gives none or it does not decode.
  void request_image_as_png(const std::string& target, std::function<void(std::optional<Bytes>)> done);

  // The first of `targets` that names an image format the desktop can decode.
  static std::optional<std::string> decodable_image(const std::vector<std::string>& targets);

 private:
  Pasteboard();
  std::int64_t change_count_ = 0;
};

}  // namespace zorvi::shell::platform
