#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "main/exit_handler.hpp"

namespace zorvi::shell {
namespace {

using namespace std::chrono_literals;

common::ChildProcess start(const std::string& script) {
  common::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return common::ChildProcess::spawn(options);
}

TEST(ExitHandler, StopsEachChildOnceAndKillsABridgeThatIgnoresTerm) {
  auto state = std::make_shared<ShellState>("/h", "/h/shell.log");
  state->daemon_child.set(start("exec sleep 30"));
  state->bridge_child.set(start("trap '' TERM; while :; do sleep 0.05; done"));
  pid_t daemon = state->daemon_child.with([](auto& child) { return child->pid(); });
  pid_t bridge = state->bridge_child.with([](auto& child) { return child->pid(); });

  auto begin = std::chrono::steady_clock::now();
  handle_run_event(state.get(), platform::RunEvent::exit_requested, {300ms, 50ms});
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(state->daemon_child.with([](auto& child) { return child.has_value(); }));
  EXPECT_FALSE(state->bridge_child.with([](auto& child) { return child.has_value(); }));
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
  EXPECT_TRUE(WIFSIGNALED(*bridge.status()));
  EXPECT_EQ(WTERMSIG(*bridge.status()), SIGTERM);
}

TEST(ExitHandler, BeforeSetupThereIsNothingToStop) { handle_run_event(nullptr, platform::RunEvent::exit); }

}  // namespace
}  // namespace zorvi::shell
