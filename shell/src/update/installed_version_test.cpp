/*
 * Checks which path newest_installed_program returns for the built version 0.4.23, using real
 * folders in a temporary directory. Each table row has a setup step that installs versions and may
 * then spoil one of them, and names the version folder that must win, or none.
 */
#include "update/installed_version.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace zorvi::shell::update {
namespace {

namespace fs = std::filesystem;

// Members are public because the setup lambdas reach install() and `data` through an
// InstalledVersion&, which protected access would refuse.
class InstalledVersion : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/zorvi-installed-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    data = pattern;
  }
  void TearDown() override { fs::remove_all(data); }

  // A version folder with both programs, executable unless told otherwise.
  fs::path install(const std::string& version, mode_t mode = 0755) {
    const auto folder = data / "versions" / version;
    fs::create_directories(folder);
    for (const char* name : {"zorvi-desktop", "zorvi-desktop-bridge"}) {
      // The temporary stream closes at the end of this statement, so the file exists when chmod
      // sets its exact mode regardless of the umask.
      std::ofstream(folder / name) << "#!/bin/sh\n";
      ::chmod((folder / name).c_str(), mode);
    }
    return folder / "zorvi-desktop";
  }

  fs::path data;
};

TEST_F(InstalledVersion, NewestThatChecksOutElseTheBuiltOne) {
  struct Case {
    const char* name;
    std::function<void(InstalledVersion&)> setup;
    const char* expected;  // version folder, or nullptr for the built program
  };
  const Case cases[] = {
      {"nothing installed", [](auto&) {}, nullptr},
      {"a newer version", [](auto& t) { t.install("0.5.0"); }, "0.5.0"},
      {"the newest of several", [](auto& t) { t.install("0.5.0"); t.install("0.10.0"); t.install("0.6.0"); },
       "0.10.0"},
      {"only older or the same", [](auto& t) { t.install("0.4.0"); t.install("0.4.23"); }, nullptr},
      {"a release beats its pre-release", [](auto& t) { t.install("0.5.0-rc.1"); t.install("0.5.0"); }, "0.5.0"},
      {"newest not executable", [](auto& t) { t.install("0.5.0"); t.install("0.6.0", 0644); }, "0.5.0"},
      {"newest writable by others", [](auto& t) { t.install("0.5.0"); t.install("0.6.0", 0777); }, "0.5.0"},
      {"newest program is a link",
       [](auto& t) {
         t.install("0.5.0");
         const auto program = t.install("0.6.0");
         fs::remove(program);
         // The target resolves from inside 0.6.0 to the working 0.5.0 program, so the refusal is
         // due to the link and not to a missing file.
         fs::create_symlink("../0.5.0/zorvi-desktop", program);
       },
       "0.5.0"},
      {"newest lacks the bridge",
       [](auto& t) {
         t.install("0.5.0");
         fs::remove(t.install("0.6.0").parent_path() / "zorvi-desktop-bridge");
       },
       "0.5.0"},
      {"version folder is a link",
       [](auto& t) { fs::create_symlink(t.install("0.5.0").parent_path(), t.data / "versions" / "0.7.0"); }, "0.5.0"},
      {"names that are not versions", [](auto& t) { t.install("latest"); t.install(".staging-abc"); }, nullptr},
  };
  for (const auto& c : cases) {
    // The cases share one data folder, so versions left by the previous case would change the
    // result. The first case runs with no "versions" folder at all.
    fs::remove_all(data / "versions");
    c.setup(*this);
    const auto found = newest_installed_program(data, "0.4.23");
    if (!c.expected) {
      // The message is evaluated only on failure, when `found` holds a path.
      EXPECT_FALSE(found) << c.name << ": " << found->string();
    } else {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, data / "versions" / c.expected / "zorvi-desktop") << c.name;
    }
  }
}

}  // namespace
}  // namespace zorvi::shell::update
