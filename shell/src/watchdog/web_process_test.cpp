/*
 * Checks the footprint reader against hand-written status files and this process's own, and the
 * kill against a real child process.
 */
#include "watchdog/web_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "zorvi/common/child_process.hpp"

namespace zorvi::shell::watchdog {
namespace {

namespace fs = std::filesystem;

TEST(WebProcess, FootprintIsAnonymousResidentPlusSwap) {
  // Our own pid in the name keeps test programs running at the same time apart.
  const fs::path proc = fs::temp_directory_path() / ("fake-proc-" + std::to_string(::getpid()));
  // In the first case 2048 kB resident and 512 kB swapped make 2560 kB; the 9999 kB of RssFile are
  // not counted.
  struct Case {
    const char* status;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"Name:\tWebKitWebProces\nRssAnon:\t  2048 kB\nRssFile:\t  9999 kB\nVmSwap:\t    512 kB\n", 2560 * 1024},
      {"RssAnon:\t1 kB\n", 1024},                            // no swap line: nothing swapped
      {"VmSwap:\t512 kB\nRssFile:\t10 kB\n", std::nullopt},  // a kernel thread has no RssAnon
      {"RssAnon:\tlots kB\n", std::nullopt},
      {"RssAnon:\t12 MB\n", std::nullopt},
  };
  int pid = 100;
  for (const auto& c : cases) {
    fs::create_directories(proc / std::to_string(pid));
    std::ofstream(proc / std::to_string(pid) / "status") << c.status;
    EXPECT_EQ(read_footprint(pid, proc), c.bytes) << c.status;
    ++pid;
  }
  EXPECT_EQ(read_footprint(pid, proc), std::nullopt);  // no such process
  fs::remove_all(proc);

  const auto own = read_footprint(::getpid());
  ASSERT_TRUE(own);
  EXPECT_GT(*own, 0u);
}

TEST(WebProcess, KillsOnlyOurOwnChildOfThatName) {
  common::SpawnOptions options;
  options.argv = {"sleep", "30"};
  common::ChildProcess child = common::ChildProcess::spawn(options);
  EXPECT_FALSE(kill_own_child(child.pid()));  // not named like a web process
  // Pid 1 is not our child, so it is refused whichever of these two common names it bears.
  EXPECT_FALSE(kill_own_child(1, "systemd"));
  EXPECT_FALSE(kill_own_child(1, "init"));
  EXPECT_FALSE(kill_own_child(0, "sleep"));
  // The refused calls must have left the child alive, or the kill below would prove nothing.
  ASSERT_TRUE(child.running());
  EXPECT_TRUE(kill_own_child(child.pid(), "sleep"));
  // Waiting reaps the child, which the last check relies on; the status tells a death by signal
  // from a finished sleep.
  const int status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_FALSE(kill_own_child(child.pid(), "sleep"));  // reaped: nothing left to reach
}

}  // namespace
}  // namespace zorvi::shell::watchdog
