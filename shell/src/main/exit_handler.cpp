#include "main/exit_handler.hpp"

#include <thread>

namespace zorvi::shell {

void stop_bridge_child(common::ChildProcess& child, StopTiming timing) {
  try {
    common::SpawnOptions kill;
    kill.argv = {"kill", "-TERM", std::to_string(child.pid())};
    kill.in = kill.out = kill.err = common::Stdio::inherit;
    common::ChildProcess::spawn(kill).wait();
  } catch (const std::exception&) {
    // the deadline below still ends it
  }
  const auto deadline = std::chrono::steady_clock::now() + timing.grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.try_wait()) return;
    std::this_thread::sleep_for(timing.poll);
  }
  child.kill_and_wait();
}

void handle_run_event(ShellStateSlot& slot, platform::RunEvent, StopTiming timing) {
  auto held = slot.lock();
  if (!held || !**held) return;
  ShellState& state = ***held;
  if (auto daemon = state.daemon_child.lock(); daemon && **daemon) {
    auto& field = **daemon;
    common::ChildProcess child = std::move(*field);
    field.reset();
    child.kill_and_wait();
  }
  if (auto bridge = state.bridge_child.lock(); bridge && **bridge) {
    auto& field = **bridge;
    common::ChildProcess child = std::move(*field);
    field.reset();
    stop_bridge_child(child, timing);
  }
}

}  // namespace zorvi::shell
