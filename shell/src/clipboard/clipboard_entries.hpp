#pragma once
// What the clipboard offers as files: entries taken from its URI list or its
// image, their names and media types, and the listing the page receives.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::shell {

// A file system object named by a copied file URI, or the copied image.
struct ClipboardEntry {
  enum class Kind { file, image };
  Kind kind = Kind::file;
  std::string path;  // files only
};

inline constexpr const char* kUriListTarget = "text/uri-list";
inline constexpr const char* kPngTarget = "image/png";

// The URIs of a text/uri-list whose scheme is "file", in order; comment
// lines and other schemes are skipped.
std::vector<std::string> file_uris(std::string_view uri_list);

// The local path of a file URI: no host or "localhost", path segments
// percent-decoded. Nothing when it does not convert.
std::optional<std::string> file_uri_to_path(std::string_view uri);

// File entries for the given file URIs: those that convert to a path naming
// an existing object (links followed).
std::vector<ClipboardEntry> file_entries(const std::vector<std::string>& uris,
                                         const std::function<bool(const std::string&)>& exists);

// The last component of a path, invalid UTF-8 replaced; empty when none.
std::string entry_name(std::string_view path);

// Media type by the extension of a name, "application/octet-stream" when the
// extension is unknown, empty, missing or not valid UTF-8.
std::string media_type_for(std::string_view name);

// {"changeCount": n, "files": [{"name", "mimeType"}...]}
nlohmann::json clipboard_listing(std::int64_t change_count, const std::vector<ClipboardEntry>& entries);

}  // namespace zorvi::shell
