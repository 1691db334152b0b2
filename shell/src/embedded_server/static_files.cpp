/*
 * Turns a request path into a status, content type and body from the asset lookup. serve_static
 * strips leading slashes, refuses dot-dot segments, tries the name itself and then chooses between
 * a 404 and index.html. No state is kept between calls and no bytes are copied here: the answer's
 * views point at what the lookup returned or at constants.
 */
#include "static_files.hpp"

#include <array>
#include <utility>

namespace zorvi::shell {
namespace {

constexpr StaticAnswer not_found{404, text_plain, "not found"};

// Compares whole segments: "a..b" passes, while "assets/../x" is caught at its second segment,
// with i = 7. Percent escapes are not decoded, so "%2e%2e" is an ordinary name.
bool has_dot_dot_segment(std::string_view path) {
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(i, slash - i) == "..") return true;
    i = slash + 1;
  }
  return false;
}

StaticAnswer serve_name(std::string_view name, const AssetLookup& lookup) {
  auto bytes = lookup(name);
  if (!bytes) return not_found;
  return {200, content_type_for(name), *bytes};
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> table{{
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string_view last = name.substr(name.rfind('/') + 1);
  std::size_t dot = last.rfind('.');
  // A leading dot doesn't start an extension: ".js" ends up as application/octet-stream.
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view ext = last.substr(dot + 1);
    for (const auto& [key, type] : table)
      if (key == ext) return type;
    if (ext == "wasm") return "application/wasm";
  }
  return "application/octet-stream";
}

StaticAnswer serve_static(std::string_view path, const AssetLookup& lookup) {
  std::string_view relative = path;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (has_dot_dot_segment(relative)) return not_found;
  if (relative.empty()) return serve_name("index.html", lookup);
  if (auto bytes = lookup(relative)) return {200, content_type_for(relative), *bytes};
  // Names with a "." are files that do not exist; the rest are the page's own routes.
  if (relative.find('.') != std::string_view::npos) return not_found;
  return serve_name("index.html", lookup);
}

}  // namespace zorvi::shell
