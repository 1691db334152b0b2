/*
 * Checks the log file line by line under concurrent writers, after a cut write and with a folder
 * that cannot be made. The cut-line test changes the process's file-size limit and signal
 * handling, and puts both back before its last write.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "state/shell_log.hpp"

namespace zorvi::shell {
namespace {

TEST(ShellLog, CreatesTheFolderAndWritesWholeLines) {
  auto root = std::filesystem::temp_directory_path() / ("zorvi-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto log = root / "a" / "b" / "shell.log";
  append_log_line(log, "first");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      // Four writers with 200 lines each give the 800 counted below; a torn or merged line would
      // break the pattern or the count.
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
  EXPECT_EQ(count, 800);
  std::filesystem::remove_all(root);
}

TEST(ShellLog, ALineCutByAFullDiskDoesNotSwallowTheNext) {
  // A file-size limit stands in for a full disk: the write that crosses it
  // is cut short.
  auto root = std::filesystem::temp_directory_path() / ("zorvi-log-full-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto log = root / "shell.log";
  append_log_line(log, "before");
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // "before" and its line break take 7 of the 20 bytes, leaving 13 for "this line doe". Only the
  // soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  append_log_line(log, "this line does not fit");
  // The file is already at its limit, so nothing of this line lands and the torn mark stays set.
  append_log_line(log, "nor does this one");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  // Starts with a line break because of that mark, which ends the cut line and leaves "after" on
  // its own.
  append_log_line(log, "after");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "before");
  EXPECT_EQ(lines.back(), "after");
  EXPECT_EQ(lines[1], "this line doe");  // what fitted of the first cut line
  std::filesystem::remove_all(root);
}

TEST(ShellLog, AnUnwritableFolderStillGetsTheLineToStandardError) {
  testing::internal::CaptureStderr();
  // The kernel refuses new folders under /proc even to root.
  append_log_line("/proc/zorvi-no-such/shell.log", "goes to stderr only");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "goes to stderr only\n");
  EXPECT_FALSE(std::filesystem::exists("/proc/zorvi-no-such"));
}

}  // namespace
}  // namespace zorvi::shell
