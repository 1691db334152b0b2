/*
 * Checks the clipboard entry rules with tables of inputs and expected results. The cases follow
 * the data's path: media types, picking URIs from a list, converting them to paths, filtering by
 * existence, and the final listing. A set of strings stands for the disk, so no real files are
 * needed.
 */
#include "clipboard/clipboard_entries.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zorvi::shell {
namespace {

// The table covers the last dot deciding ("archive.png.gz" is not an image), letter case, leading
// dots and bad bytes. A bad byte matters only after the last dot: "bad\xff.md" is still text. In
// "k.mD\xcc\x81" a combining accent follows the D, so the extension is valid UTF-8 but not "md".
TEST(ClipboardEntries, MediaTypeByLastExtension) {
  struct Case {
    std::string name;
    const char* type;
  };
  const Case cases[] = {
      {"NOTES.MD", "text/plain"},
      {"notes.md", "text/plain"},
      {"a.TxT", "text/plain"},
      {"a.JPEG", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"shot.png", "image/png"},
      {"anim.gif", "image/gif"},
      {"x.webp", "image/webp"},
      {"paper.PDF", "application/pdf"},
      {"site.tar.gz", "application/octet-stream"},
      {"archive.png.gz", "application/octet-stream"},
      {"notes.tar.md", "text/plain"},
      {"Makefile", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {".md", "application/octet-stream"},
      {"..md", "text/plain"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"bad.\xff" "md", "application/octet-stream"},
      {"bad\xff.md", "text/plain"},
      {"k.mD\xcc\x81", "application/octet-stream"},
  };
  // The name is streamed into the message so that a failure shows which row broke.
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.name), c.type) << c.name;
}

TEST(ClipboardEntries, FileUrisFromAUriList) {
  // Mixes CRLF and bare LF, a comment, a blank line, other schemes, padding and a last line
  // without a newline. The expected URIs keep their spelling, "FILE:" and "%20" included, since
  // decoding comes later.
  const std::string list =
      "# copied by a file manager\r\nfile:///tmp/a%20b.txt\r\nhttps://example.com/x\r\n\r\nFILE:///tmp/c\n"
      "  file://localhost/tmp/d  \r\nmailto:x@y\r\nfile:///last";
  EXPECT_EQ(file_uris(list), (std::vector<std::string>{"file:///tmp/a%20b.txt", "FILE:///tmp/c",
                                                       "file://localhost/tmp/d", "file:///last"}));
  EXPECT_TRUE(file_uris("https://a/\r\n# file:///x\r\n").empty());
  EXPECT_TRUE(file_uris("").empty());
}

TEST(ClipboardEntries, FileUriToPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // "raw%FF" shows that a path may hold bytes that are not UTF-8; they must survive, or the file
  // could not be found by its name. The rows without a path each break one rule: host, user info,
  // relative path, NUL, scheme, or a raw space that does not parse.
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file://LOCALHOST/tmp/x", "/tmp/x"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file:///tmp/caf%C3%A9/%E2%9C%93.md", "/tmp/café/✓.md"},
      {"file:///tmp/raw%FF", "/tmp/raw\xff"},
      {"file:///", "/"},
      {"file:///tmp/dir/", "/tmp/dir/"},
      {"file://otherhost/tmp/x", std::nullopt},
      {"file://user@localhost/tmp/x", std::nullopt},
      {"file:relative/x", std::nullopt},
      {"file:///tmp/nul%00x", std::nullopt},
      {"https://localhost/tmp/x", std::nullopt},
      {"file:///bad path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
}

TEST(ClipboardEntries, OnlyUrisNamingExistingObjectsBecomeEntries) {
  const std::set<std::string> on_disk = {"/tmp/a", "/tmp/c"};
  // "/tmp/c" is on the pretend disk, yet the URI with host "elsewhere" must give no entry; the two
  // expected entries come from the first and last URIs.
  auto entries = file_entries({"file:///tmp/a", "file:///tmp/gone", "file://elsewhere/tmp/c", "file:///tmp/c"},
                              [&](const std::string& p) { return on_disk.count(p) > 0; });
  // ASSERT stops the test here on a wrong size, before the lines below index past the end.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/tmp/a");
  EXPECT_EQ(entries[1].path, "/tmp/c");
}

TEST(ClipboardEntries, ListingNamesAndTypes) {
  // Includes a trailing slash, an invalid byte and the root, whose name is empty but which still
  // takes its place in the list.
  const std::vector<ClipboardEntry> entries = {
      {ClipboardEntry::Kind::file, "/home/u/NOTES.MD"},
      {ClipboardEntry::Kind::file, "/home/u/pics/a.JPEG"},
      {ClipboardEntry::Kind::file, "/home/u/dir/"},
      {ClipboardEntry::Kind::file, "/home/u/bad\xff.png"},
      {ClipboardEntry::Kind::file, "/"},
      {ClipboardEntry::Kind::image, {}},
  };
  // Compared as parsed JSON, so key order does not matter. The negative count shows that the sign
  // is kept.
  EXPECT_EQ(clipboard_listing(-7, entries), nlohmann::json::parse(R"({"changeCount":-7,"files":[
      {"name":"NOTES.MD","mimeType":"text/plain"},
      {"name":"a.JPEG","mimeType":"image/jpeg"},
      {"name":"dir","mimeType":"application/octet-stream"},
      {"name":"bad\ufffd.png","mimeType":"image/png"},
      {"name":"","mimeType":"application/octet-stream"},
      {"name":"image.png","mimeType":"image/png"}]})"));
  // Without entries, "files" must still be an empty array, not null or absent.
  EXPECT_EQ(clipboard_listing(3, {}), nlohmann::json::parse(R"({"changeCount":3,"files":[]})"));
}

}  // namespace
}  // namespace zorvi::shell
