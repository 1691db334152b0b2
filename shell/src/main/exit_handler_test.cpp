/*
 * Runs the exit handler against real shell processes and measures how long it takes. One bridge
 * ignores SIGTERM, so the whole grace period must pass before it is killed; another dies of
 * SIGTERM, so the wait must end early. The last test passes no state at all.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>

#include "main/exit_handler.hpp"

namespace zorvi::shell {
namespace {

using namespace std::chrono_literals;

common::ChildProcess start(const std::string& script) {
  common::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return common::ChildProcess::spawn(options);
}

// A loaded machine can run the test before the child's shell has set its trap; until then the
// bridge would die on TERM and the test would not see the kill path at all.
bool wait_until_term_is_ignored(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      // SigIgn is a hexadecimal mask where signal n has bit n - 1. SIGTERM is 15, so this tests
      // bit 14, or 0x4000.
      if (line.rfind("SigIgn:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))))
        return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(ExitHandler, StopsEachChildOnceAndKillsABridgeThatIgnoresTerm) {
  auto state = std::make_shared<ShellState>("/h", "/h/shell.log");
  // `exec` puts sleep in the shell's place, so the pid is that of sleep itself and no grandchild
  // is left running.
  state->daemon_child.set(start("exec sleep 30"));
  state->bridge_child.set(start("trap '' TERM; while :; do sleep 0.05; done"));
  // The pids are noted now because the handler empties both fields.
  pid_t daemon = state->daemon_child.with([](auto& child) { return child->pid(); });
  pid_t bridge = state->bridge_child.with([](auto& child) { return child->pid(); });
  ASSERT_TRUE(wait_until_term_is_ignored(bridge));

  auto begin = std::chrono::steady_clock::now();
  handle_run_event(state.get(), platform::RunEvent::exit_requested, {300ms, 50ms});
  auto took = std::chrono::steady_clock::now() - begin;
  // The bridge cannot end by itself, so a shorter time would mean it was killed before its grace
  // was over.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(state->daemon_child.with([](auto& child) { return child.has_value(); }));
  EXPECT_FALSE(state->bridge_child.with([](auto& child) { return child.has_value(); }));
  // Signal 0 only asks whether the process exists. A killed child that nobody waited for would
  // still be found, so -1 shows that it was reaped as well.
  EXPECT_EQ(::kill(daemon, 0), -1);  // reaped
  EXPECT_EQ(::kill(bridge, 0), -1);
  // The second event finds nothing left to stop.
  begin = std::chrono::steady_clock::now();
  handle_run_event(state.get(), platform::RunEvent::exit, {300ms, 50ms});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 100ms);
}

TEST(ExitHandler, ABridgeThatEndsOnTermIsNotWaitedFor) {
  common::ChildProcess bridge = start("exec sleep 30");
  auto begin = std::chrono::steady_clock::now();
  stop_bridge_child(bridge, {5s, 50ms});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  ASSERT_TRUE(bridge.status());
  // Ending by SIGTERM, not SIGKILL, shows that the kill at the deadline was not needed.
  EXPECT_TRUE(WIFSIGNALED(*bridge.status()));
  EXPECT_EQ(WTERMSIG(*bridge.status()), SIGTERM);
}

TEST(ExitHandler, BeforeSetupThereIsNothingToStop) { handle_run_event(nullptr, platform::RunEvent::exit); }

}  // namespace
}  // namespace zorvi::shell
