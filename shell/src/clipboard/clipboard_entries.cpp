/*
 * Turns clipboard text into file entries and entries into the listing for the page. file_uris
 * picks the file URIs out of a list, file_entries converts them to paths and keeps those the
 * caller's exists function accepts, and clipboard_listing gives each entry a name and a media
 * type. Nothing here touches the clipboard or the disk itself, so the rules can be tested with
 * plain strings.
 */
#include "clipboard/clipboard_entries.hpp"

#include <array>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <utility>

#include "zorvi/common/utf8.hpp"

namespace zorvi::shell {
namespace {

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

std::vector<std::string> file_uris(std::string_view uri_list) {
  std::vector<std::string> uris;
  while (!uri_list.empty()) {
    const std::size_t end = uri_list.find('\n');
    std::string_view line = trim_line(uri_list.substr(0, end));
    // The last line may lack a newline; the rest then becomes empty, which ends the loop.
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    // Tested after trimming, so an indented "#" line is a comment too.
    if (line.empty() || line.front() == '#') continue;
    if (line.size() >= 5 && common::iequals_ascii(line.substr(0, 5), "file:")) uris.emplace_back(line);
  }
  return uris;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed || !common::iequals_ascii(parsed->scheme(), "file") || !parsed->is_path_absolute()) return std::nullopt;
  const boost::urls::url_view& url = *parsed;
  if (url.has_authority() && !url.encoded_host().empty() && !common::iequals_ascii(url.encoded_host(), "localhost"))
    return std::nullopt;
  if (url.has_authority() && (url.has_userinfo() || url.has_port())) return std::nullopt;
  std::string path;
  // Segments come percent-decoded. "/tmp/dir/" ends in an empty segment, which keeps the trailing
  // slash.
  for (const auto& segment : url.segments()) {
    path += '/';
    path += segment;
  }
  if (path.empty()) path.push_back('/');
  // A decoded %00 would cut the path short in C calls: "/tmp/nul%00x" would be looked up as
  // "/tmp/nul".
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::vector<ClipboardEntry> file_entries(const std::vector<std::string>& uris,
                                         const std::function<bool(const std::string&)>& exists) {
  std::vector<ClipboardEntry> entries;
  for (const auto& uri : uris) {
    auto path = file_uri_to_path(uri);
    // URIs that fail are left out without a gap, so an entry's position can differ from its URI's
    // position in the list.
    if (path && exists(*path)) entries.push_back({ClipboardEntry::Kind::file, std::move(*path)});
  }
  return entries;
}

namespace {

// Skips empty and "." parts, so "/home/u/dir/" gives "dir". A final ".." names no entry and gives
// an empty view, as "/" does. The view points into the argument.
std::string_view last_component(std::string_view path) {
  std::string_view last;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (!part.empty() && part != ".") last = part;
  }
  return last == ".." ? std::string_view() : last;
}

}  // namespace

std::string entry_name(std::string_view path) { return common::to_valid_utf8(last_component(path)); }

std::string media_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {"md", "text/plain"},
      {"txt", "text/plain"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"pdf", "application/pdf"},
  }};
  const std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".md" has no type, while "..md"
  // has its last dot at 1 and is text.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  if (common::is_valid_utf8(extension))
    for (const auto& [known, type] : kTypes)
      if (common::iequals_ascii(extension, known)) return std::string(type);
  return "application/octet-stream";
}

nlohmann::json clipboard_listing(std::int64_t change_count, const std::vector<ClipboardEntry>& entries) {
  // One element per entry, in the same order, so a position in this array is also the position in
  // `entries`.
  nlohmann::json files = nlohmann::json::array();
  for (const auto& entry : entries) {
    if (entry.kind == ClipboardEntry::Kind::image) {
      files.push_back({{"name", "image.png"}, {"mimeType", "image/png"}});
      continue;
    }
    // The name must be valid UTF-8 because the JSON library throws when it serializes anything
    // else. The type is taken from the unreplaced bytes.
    files.push_back({{"name", entry_name(entry.path)}, {"mimeType", media_type_for(last_component(entry.path))}});
  }
  return {{"changeCount", change_count}, {"files", std::move(files)}};
}

}  // namespace zorvi::shell
