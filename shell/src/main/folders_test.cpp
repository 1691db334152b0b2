/*
 * Checks the folder lookup under changed environment variables, and what clearing a download
 * target does to files, folders and links. Each changed variable is put back when its guard goes
 * out of scope, so the tests do not affect one another through the environment.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "main/folders.hpp"
#include "window/window_hooks.hpp"

namespace zorvi::shell {
namespace {

// Restores one environment variable when the scope ends.
class EnvGuard {
 public:
  // Only the pointer to the name is kept, so the name must outlive the guard, as a string literal
  // does.
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied because a later setenv may overwrite what getenv points to.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  // A variable that was not set is removed again, which differs from setting it to an empty
  // string.
  ~EnvGuard() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Folders, HomeFallsBackToTheUserDatabaseAndDataFolderFollowsXdg) {
  EnvGuard home("HOME"), xdg("XDG_DATA_HOME");
  ::setenv("HOME", "/custom/home", 1);
  EXPECT_EQ(home_folder(), std::filesystem::path("/custom/home"));
  ::setenv("HOME", "", 1);
  // An empty HOME counts as not set, so the answer now comes from the user database.
  ASSERT_TRUE(home_folder());
  EXPECT_EQ(*home_folder(), std::filesystem::path(::getpwuid(::getuid())->pw_dir));

  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_folder("/h", "dev.zorvi.desktop"), "/h/.local/share/dev.zorvi.desktop");
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(data_folder("/h", "dev.zorvi.desktop"), "/xdg/data/dev.zorvi.desktop");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(data_folder("/h", "dev.zorvi.desktop"), "/h/.local/share/dev.zorvi.desktop");
}

TEST(DownloadTarget, ReplacesFilesButNeverAFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("zorvi-dl-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // The inner folder is there to show later that a refused target kept its content.
  std::filesystem::create_directories(dir / "folder" / "inside");
  std::ofstream(dir / "file") << "old";
  std::filesystem::create_symlink(dir / "folder", dir / "link-to-folder");

  EXPECT_EQ(clear_download_target((dir / "absent").string()), ReplaceOutcome::nothing_there);
  EXPECT_EQ(clear_download_target((dir / "file").string()), ReplaceOutcome::removed);
  EXPECT_FALSE(std::filesystem::exists(dir / "file"));
  EXPECT_EQ(clear_download_target((dir / "folder").string()), ReplaceOutcome::refused);
  EXPECT_TRUE(std::filesystem::exists(dir / "folder" / "inside"));
  // A link is replaced itself; what it points at stays.
  EXPECT_EQ(clear_download_target((dir / "link-to-folder").string()), ReplaceOutcome::removed);
  // Removal that followed the link would have taken this folder too.
  EXPECT_TRUE(std::filesystem::exists(dir / "folder" / "inside"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorvi::shell
