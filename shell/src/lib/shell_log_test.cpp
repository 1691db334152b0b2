/*
 * Checks the log writer on real paths: missing folders are made, lines from several threads stay
 * whole, and a path that cannot be created does no harm to the caller.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell_log.hpp"

namespace zorvi::shell {
namespace {

TEST(ShellLog, CreatesTheFolderAndWritesWholeLines) {
  // The process id keeps test runs going on at the same time apart.
  auto root = std::filesystem::temp_directory_path() / ("zorvi-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto log = root / "a" / "b" / "shell.log";
  append_log_line(log, "first");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) append_log_line(log, "writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& w : writers) w.join();
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "first");
  int count = 0;
  while (std::getline(in, line)) {
    EXPECT_TRUE(line.starts_with("writer ") && line.find(" line ") != std::string::npos) << line;
    ++count;
  }
  // Four writers with 200 lines each; "first" was read before counting began.
  EXPECT_EQ(count, 800);
  std::filesystem::remove_all(root);
}

TEST(ShellLog, AnUnwritableFolderStillReturns) {
  // /proc takes no new folders, so the file cannot be opened.
  append_log_line("/proc/zorvi-no-such/shell.log", "goes to stderr only");
}

}  // namespace
}  // namespace zorvi::shell
