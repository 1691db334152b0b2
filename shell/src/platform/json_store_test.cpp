/*
 * Tests the JSON store and the saved window state against real files in a temporary folder. The
 * fixture gives each test its own folder path and clears it before and after. The store tests
 * cover file mode, key order and rejected content; the window tests cover the round trip through a
 * file and then, without files, how a saved size and position are fitted to limits and a work
 * area.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/json_store.hpp"
#include "platform/window_state.hpp"

namespace zorvi::shell::platform {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  // Only removes leftovers and does not create the folder, so the first test also proves that
  // saving makes the missing folders.
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("zorvi-store-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(StoreTest, WritesAtomicallyWithOwnerOnlyModeAndKeepsOrder) {
  auto path = dir_ / "nested" / "settings.json";
  auto store = JsonStore::open(path);  // missing: empty
  EXPECT_EQ(store.size(), 0u);
  // The keys go in out of alphabetical order, so a store that sorted them would fail the
  // comparison below.
  store.set("zorvi.b", "2");
  store.set("zorvi.a", "1");
  store.set("zorvi.c", "quote \" and \\ and\nline");
  store.save();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = JsonStore::open(path);
  std::vector<std::string> keys;
  for (const auto& [k, v] : again.entries().items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zorvi.b", "zorvi.a", "zorvi.c"}));
  EXPECT_EQ(again.entries()["zorvi.c"], "quote \" and \\ and\nline");
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().filename(), "settings.json");  // no temporary file left
}

TEST_F(StoreTest, CorruptOrNonObjectFileIsAnErrorAndStaysUntouched) {
  fs::create_directories(dir_);
  // The first and last contents fail to parse. The array and the string are valid JSON and fail
  // only the object check.
  for (const std::string content : {"{\"zorvi.a\": ", "[1,2]", "\"text\"", "\xff\xfe"}) {
    auto path = dir_ / "settings.json";
    // The unnamed stream is destroyed at the end of the statement, which flushes the content
    // before the store opens the file.
    std::ofstream(path) << content;
    EXPECT_THROW(JsonStore::open(path), std::runtime_error) << content;
    EXPECT_EQ(read(path), content);
  }
}

TEST_F(StoreTest, WindowStateRoundTripsPerLabelAndRespectsTheMinimum) {
  auto file = dir_ / kWindowStateFile;
  SavedWindowState s{900, 300, 10, 20, true, true, true, false};
  save_window_state(file, "main", s);
  // Saving a second label must leave the first one as it was, which the load of "main" checks.
  save_window_state(file, "other", SavedWindowState{1, 1, 0, 0});
  auto loaded = load_window_state(file, "main");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width, 900);
  EXPECT_TRUE(loaded->maximized);
  WindowOptions options;
  options.min_width = 600;
  options.min_height = 400;
  options.visible = false;
  apply_window_state(options, *loaded);
  EXPECT_EQ(options.width, 900);
  // The saved 300 is raised to the minimum of 400, while the width of 900 is above its minimum of
  // 600 and stays.
  EXPECT_EQ(options.height, 400);  // never below the minimum
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(load_window_state(file, "missing"));
  std::ofstream(file) << "garbage";
  EXPECT_FALSE(load_window_state(file, "main"));
  save_window_state(file, "main", s);  // a corrupt file is replaced
  EXPECT_TRUE(load_window_state(file, "main"));
}

TEST(WindowStateClamp, SizeAndPositionStayOnTheWorkArea) {
  struct Case {
    const char* name;
    SavedWindowState saved;
    std::optional<WorkArea> area;
    int width, height, x, y;
  };
  const WorkArea screen{0, 30, 1920, 1050};  // a top panel of 30 pixels
  // Expected values for the right edge case: x is 0 + 1920 - 1000 = 920, and y is 30 + 1050 - 700
  // = 380, since 500 + 700 would pass the bottom at 1080. On the second monitor 2000 + 800 = 2800
  // is within 1920 + 1280 = 3200, so nothing moves. With no display, 30000 is cut to the maximum
  // of 4000 by 3000 and the position stays.
  const Case cases[] = {
      {"fits as saved", {1200, 800, 100, 100}, screen, 1200, 800, 100, 100},
      {"huge size shrinks to the work area", {30000, 30000, 0, 0}, screen, 1920, 1050, 0, 30},
      {"off the right edge moves back", {1000, 700, 1800, 500}, screen, 1000, 700, 920, 380},
      {"negative position moves onto it", {1000, 700, -5000, -5000}, screen, 1000, 700, 0, 30},
      {"second monitor keeps its place", {800, 600, 2000, 100}, WorkArea{1920, 0, 1280, 1024}, 800, 600, 2000, 100},
      {"never below the minimum, even on a small screen", {300, 200, 0, 0}, WorkArea{0, 0, 500, 350}, 600, 400, 0, 0},
      {"no display: only the minimum and maximum", {30000, 30000, 7, 8}, std::nullopt, 4000, 3000, 7, 8},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so that no result leaks into the next one.
    WindowOptions options;
    options.min_width = 600;
    options.min_height = 400;
    options.max_width = 4000;
    options.max_height = 3000;
    apply_window_state(options, c.saved, c.area);
    EXPECT_EQ(options.width, c.width) << c.name;
    EXPECT_EQ(options.height, c.height) << c.name;
    EXPECT_EQ(options.x, c.x) << c.name;
    EXPECT_EQ(options.y, c.y) << c.name;
  }
}

}  // namespace
}  // namespace zorvi::shell::platform
