/*
 * Compares the packed scripts and the stopped page byte for byte with their files in the source
 * tree, which must therefore be present when the test runs. It also checks that unknown names
 * yield empty text.
 */
#include "page_scripts/page_scripts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/command_channel.hpp"

namespace zorvi::shell {
namespace {

std::string source_file(const std::string& path) {
  std::ifstream in(std::string(ZORVI_SOURCE_DIR) + "/shell/src/" + path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The web client imports preview_frame.js itself; both must run the bytes of
// the one file.
TEST(PageScripts, PackedScriptsAreTheFilesBytes) {
  struct Case {
    std::string_view (*lookup)(std::string_view);
    const char* folder;
    const char* file;
  };
  const Case cases[] = {
      {page_script, "page_scripts", "chrome.js"},
      {page_script, "page_scripts", "preview_frame.js"},
      {page_script, "page_scripts", "seed.js"},
      {page_script, "page_scripts", "theme.js"},
      {platform::platform_script, "platform", "page_api.js"},
      {platform::platform_script, "platform", "command_relay.js"},
      {platform::platform_script, "platform", "stopped_page.html"},
  };
  for (const auto& c : cases) {
    const std::string want = source_file(std::string(c.folder) + "/" + c.file);
    // A file that cannot be opened reads as empty, and so does an unknown packed name; without
    // this check the two would match and the row would pass.
    ASSERT_FALSE(want.empty()) << c.file;
    EXPECT_EQ(c.lookup(c.file), want) << c.file;
  }
  EXPECT_EQ(preview_frame_script(), source_file("page_scripts/preview_frame.js"));
  // This file is packed for the platform lookup, so the page lookup must not know it.
  EXPECT_EQ(page_script("page_api.js"), "");
  EXPECT_EQ(page_script(""), "");
}

}  // namespace
}  // namespace zorvi::shell
