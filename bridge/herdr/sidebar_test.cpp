/*
 * Tests the text edit as a plain function, then the whole change against a scripted herdr program,
 * then the lookups for the configuration path and the executable. HerdrFixture gives each of its
 * tests a fresh folder and points the code at it through environment variables. Those belong to
 * the whole process, so these tests must not run side by side in one process.
 */
#include "herdr/sidebar.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "herdr/locate.hpp"
#include "herdr/config_path.hpp"

#ifndef ZORVI_SOURCE_DIR
#define ZORVI_SOURCE_DIR "."
#endif

namespace zorvi::bridge::herdr {
namespace {

namespace fs = std::filesystem;
// The line that set_sidebar_mode inserts for "hidden"; it ends in a plain LF, even in the CRLF
// case below.
const std::string S = "sidebar_collapsed_mode = \"hidden\"\n";

// Every input is edited to "hidden" and the whole text compared, so a stray change elsewhere fails
// too.
TEST(SetHerdrSidebarMode, Edits) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", "[ui]\n" + S},
      {"other tables, no final newline", "[a]\nx = 1", "[a]\nx = 1\n\n[ui]\n" + S},
      {"header with comment and blanks", " [ui]  # look\nfoo = 1\n", " [ui]  # look\n" + S + "foo = 1\n"},
      {"header with CRLF", "[ui]\r\nfoo = 1\r\n", "[ui]\r\n" + S + "foo = 1\r\n"},
      {"single quotes and comment kept", "[ui]\n  sidebar_collapsed_mode  =  'compact' # c\n",
       "[ui]\n  sidebar_collapsed_mode  =  \"hidden\" # c\n"},
      {"only the first of two", "[ui]\nsidebar_collapsed_mode = \"a\"\nsidebar_collapsed_mode = \"b\"\n",
       "[ui]\nsidebar_collapsed_mode = \"hidden\"\nsidebar_collapsed_mode = \"b\"\n"},
      {"unquoted value not recognised", "[ui]\nsidebar_collapsed_mode = hidden\n",
       "[ui]\n" + S + "sidebar_collapsed_mode = hidden\n"},
      {"setting under another table left alone", "[ui]\nx = 1\n[b]\nsidebar_collapsed_mode = \"c\"\n",
       "[ui]\n" + S + "x = 1\n[b]\nsidebar_collapsed_mode = \"c\"\n"},
      {"array of tables and sub-table end the body", "[ui]\n[[ui]]\nsidebar_collapsed_mode = \"c\"\n",
       "[ui]\n" + S + "[[ui]]\nsidebar_collapsed_mode = \"c\"\n"},
      {"sub-table is no ui header", "[ui.colors]\nsidebar_collapsed_mode = \"c\"\n",
       "[ui.colors]\nsidebar_collapsed_mode = \"c\"\n\n[ui]\n" + S},
      {"second ui table treated too", "[ui]\n[ui]\n", "[ui]\n" + S + "[ui]\n" + S},
      {"byte order mark kept", "\xEF\xBB\xBF[a]\n", "\xEF\xBB\xBF[a]\n\n[ui]\n" + S},
  };
  for (const auto& c : cases) EXPECT_EQ(set_sidebar_mode(c.in, "hidden"), c.out) << c.name;
}

// A temporary folder for a config file and the stand-in's state.
struct HerdrFixture : ::testing::Test {
  fs::path dir;
  std::string herdr = std::string(ZORVI_SOURCE_DIR) + "/tests/stand-ins/herdr";
  // The folders cfg and sub are not created here, so the first write has to make both.
  void SetUp() override {
    char tmpl[] = "/tmp/herdr-sidebar-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("HERDR_CONFIG_PATH", (dir / "cfg" / "sub" / "config.toml").c_str(), 1);
    ::setenv("ZORVI_HERDR_STANDIN_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("HERDR_CONFIG_PATH");
    ::unsetenv("ZORVI_HERDR_STANDIN_DIR");
    fs::remove_all(dir);
  }
  // Runs the coroutine to its end on an io_context of its own: run() returns once no work is left,
  // so get() does not block, and it rethrows what the coroutine threw.
  std::optional<std::string> apply(const std::string& mode, const std::string& session = "") {
    boost::asio::io_context io;
    auto f = boost::asio::co_spawn(io, apply_sidebar(herdr, mode, session), boost::asio::use_future);
    io.run();
    return f.get();
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next apply. Keys are herdr subcommands, values the scripted outcome.
  void script(const std::string& json) { std::ofstream(dir / "control.json") << json; }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(HerdrFixture, WritesPrivateFileOnceAndReloads) {
  ASSERT_EQ(apply("hidden", "work"), std::nullopt);
  fs::path cfg = herdr::config_path();
  EXPECT_EQ(read(cfg), "[ui]\n" + S);
  struct stat st {};
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(cfg.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto inode = st.st_ino;
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  inode = st.st_ino;

  ASSERT_EQ(apply("hidden"), std::nullopt);  // same mode: no rewrite, reload anyway
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  // A rewrite would rename a new temporary file into place, so an equal inode shows that nothing
  // was written.
  EXPECT_EQ(st.st_ino, inode);
  std::string log = read(dir / "log.jsonl");
  EXPECT_NE(log.find(R"(["--session", "work", "server", "reload-config"])"), std::string::npos) << log;
  // The argument list starts with "server", which shows that an empty session adds no --session.
  EXPECT_NE(log.find(R"({"argv": ["server", "reload-config"])"), std::string::npos) << log;

  ::chmod(cfg.c_str(), 0640);  // an existing file keeps its mode
  ASSERT_EQ(apply("compact"), std::nullopt);
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read(cfg), "[ui]\nsidebar_collapsed_mode = \"compact\"\n");
}

TEST_F(HerdrFixture, Failures) {
  // The newline comes back escaped by quote_text, and herdr is not run at all.
  EXPECT_EQ(apply("wide\n"), "invalid sidebar mode \"wide\\n\"");
  script(R"({"server reload-config": "server_not_running"})");
  // The reload fails here, yet the call succeeds and the file has been created.
  EXPECT_EQ(apply("hidden"), std::nullopt);
  script(R"({"server reload-config": "fail"})");
  // The file already holds this mode, so the error comes from a reload that follows no write.
  EXPECT_EQ(apply("hidden"), "herdr reload-config failed: herdr: server reload-config failed (scripted) (exit status 2)");
  script(R"({"config check": "fail"})");
  // Removed so that its absence afterwards shows the failed run wrote nothing.
  fs::remove(herdr::config_path());
  EXPECT_EQ(apply("compact"), "herdr config check failed: herdr: config check failed (scripted) (exit status 2)");
  EXPECT_FALSE(fs::exists(herdr::config_path()));  // nothing written after a failed check
  ::setenv("HERDR_CONFIG_PATH", "", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  const char* home = std::getenv("HOME");
  // Copied, because unsetenv may invalidate the pointer from getenv.
  std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  // Without HOME the password database may still know the home folder.
  if (herdr::config_path().empty()) {
    EXPECT_EQ(apply("hidden"), "herdr config path unresolved");
  }
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

// An empty HERDR_CONFIG_PATH counts as unset, which is how the second case reaches
// XDG_CONFIG_HOME.
TEST(ConfigPath, Order) {
  ::setenv("HERDR_CONFIG_PATH", "/x/c.toml", 1);
  EXPECT_EQ(herdr::config_path(), "/x/c.toml");
  ::setenv("HERDR_CONFIG_PATH", "", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(herdr::config_path(), "/xdg/herdr/config.toml");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(herdr::config_path(), "/home/u/.config/herdr/config.toml");
  ::unsetenv("HERDR_CONFIG_PATH");
}

TEST(ResolveHerdr, EnvPathMustBeAnExecutableFile) {
  char tmpl[] = "/tmp/resolve-herdr-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "plain") << "x";
  std::ofstream(dir / "bin-herdr") << "#!/bin/sh\n";
  fs::create_directories(dir / "path");
  std::ofstream(dir / "path" / "herdr") << "#!/bin/sh\n";
  ::chmod((dir / "path" / "herdr").c_str(), 0755);
  ::chmod((dir / "bin-herdr").c_str(), 0700);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (dir / "path").c_str(), 1);
  // Each fails executable_file in its own way: the folder is a directory, plain has no execute bit
  // and missing cannot be examined. The lookup then falls through to PATH.
  for (auto bad : {dir / "folder", dir / "plain", dir / "missing"}) {
    ::setenv("ZORVI_HERDR_PATH", bad.c_str(), 1);
    EXPECT_EQ(herdr::resolve_herdr(), (dir / "path" / "herdr").string()) << bad;
  }
  ::setenv("ZORVI_HERDR_PATH", ("  " + (dir / "bin-herdr").string() + "\n").c_str(), 1);
  // The blanks and the newline around the override are trimmed before use.
  EXPECT_EQ(herdr::resolve_herdr(), (dir / "bin-herdr").string());
  ::unsetenv("ZORVI_HERDR_PATH");
  ::setenv("PATH", saved.c_str(), 1);
  fs::remove_all(dir);

  using V = std::vector<std::string>;
  // With an empty user the name is taken from the last part of the home folder, "u".
  EXPECT_EQ(herdr::nix_profile_bin_dirs("/home/u", ""),
            (V{"/home/u/.nix-profile/bin", "/etc/profiles/per-user/u/bin", "/run/current-system/sw/bin",
               "/nix/var/nix/profiles/default/bin"}));
  // A blank home drops the first folder, and the user name is trimmed.
  EXPECT_EQ(herdr::nix_profile_bin_dirs(" ", " bob "),
            (V{"/etc/profiles/per-user/bob/bin", "/run/current-system/sw/bin", "/nix/var/nix/profiles/default/bin"}));
  EXPECT_EQ(herdr::effective_username("/home/u/", ""), "u");
  EXPECT_EQ(herdr::effective_username("/", ""), "");
  EXPECT_EQ(herdr::effective_username("", ""), "");
}

}  // namespace
}  // namespace zorvi::bridge::herdr
