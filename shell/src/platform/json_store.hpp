#pragma once
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace zorvi::shell::platform {

// A JSON object kept in a file of the data folder, entries in file order.
// Writes are atomic (temp file, fsync, rename) with mode 0600, so a crash
// never leaves half a file and other users cannot read it.
class JsonStore {
 public:
  // The file holds something other than a JSON object within the size
  // limit: its content is unusable as it stands.
  struct Unusable : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // A missing file opens as an empty store. An unreadable file, anything but
  // a regular file (a FIFO would block the reader for ever), a file over
  // `max_bytes` or one that is not a JSON object throws (Unusable for the
  // last two): callers must not then write and wipe what it held.
  static JsonStore open(std::filesystem::path path,
                        std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

  const nlohmann::ordered_json& entries() const { return data_; }
  bool contains(const std::string& key) const { return data_.contains(key); }
  std::size_t size() const { return data_.size(); }
  void set(const std::string& key, nlohmann::ordered_json value) { data_[key] = std::move(value); }
  void erase(const std::string& key) { data_.erase(key); }
  // Throws std::runtime_error on failure; the old file then stays whole.
  void save() const;

 private:
  std::filesystem::path path_;
  nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
};

// Writes `content` to `path` atomically with mode 0600 (folders are made).
void write_file_atomic(const std::filesystem::path& path, const std::string& content);

}  // namespace zorvi::shell::platform
