/*
 * Checks which spellings of a path reach an entry of the shared test tree, and which content type
 * a file name gets. Both tests walk a table and print the failing input, so one run shows each row
 * that is off.
 */
#include "embedded_server/asset_tree.hpp"

#include <gtest/gtest.h>

#include "embedded_server/static_files.hpp"
#include "test_support.hpp"

namespace zorvi::shell {
namespace {

TEST(LookupAsset, MatchesPathsAndComponents) {
  auto tree = testing::test_tree();
  struct Case {
    std::string_view path;
    std::string_view found;  // entry path, empty for nothing
  } cases[] = {
      {"index.html", "index.html"},
      {"fonts/Mono.woff2", "fonts/Mono.woff2"},
      {"fonts//Mono.woff2", "fonts/Mono.woff2"},
      {"fonts/./Mono.woff2", "fonts/Mono.woff2"},
      {"fonts/", "fonts"},
      {"fonts", "fonts"},
      {"./fonts", ""},       // a leading "." is a component
      {"/index.html", ""},   // so is a leading "/"
      {"assets/../index.html", ""},
      {"Index.html", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const AssetEntry* entry = lookup_asset(tree, c.path);
    // A missing entry becomes an empty view, so hits and misses share one comparison.
    // "fonts//Mono.woff2" must yield the entry's own spelling, not the one asked for.
    EXPECT_EQ(entry ? entry->path : std::string_view{}, c.found) << c.path;
  }
  auto lookup = make_tree_lookup(tree);
  // The table above finds "fonts" as an entry; the wrapped lookup must turn that same directory
  // into nothing.
  EXPECT_FALSE(lookup("fonts")) << "directories are not files";
  EXPECT_EQ(lookup("favicon.svg").value_or(""), "<svg/>");
}

// The text after the last dot decides, so "a.js.map" is JSON. Case matters ("A.JS" is unknown), a
// name that is only a dot and an extension has none, and a dot in a folder name does not count.
TEST(ContentType, ByLastExtension) {
  struct Case {
    std::string_view name, type;
  } cases[] = {
      {"a.js", "text/javascript; charset=utf-8"},     {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},           {"a.js.map", "application/json; charset=utf-8"},
      {"a.json", "application/json; charset=utf-8"},  {"index.html", "text/html; charset=utf-8"},
      {"a.svg", "image/svg+xml"},                     {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},                        {"a.jpeg", "image/jpeg"},
      {"a.webp", "image/webp"},                       {"a.ico", "image/x-icon"},
      {"s/done.mp3", "audio/mpeg"},                   {"a.woff", "font/woff"},
      {"f/x.woff2", "font/woff2"},                    {"a.wasm", "application/wasm"},
      {"A.JS", "application/octet-stream"},           {"ATTRIBUTION.md", "application/octet-stream"},
      {".js", "application/octet-stream"},            {"dir.js/noext", "application/octet-stream"},
      {"a.", "application/octet-stream"},             {".hidden.css", "text/css; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace zorvi::shell
