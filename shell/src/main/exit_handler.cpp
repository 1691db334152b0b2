/*
 * Ends the child processes when the program exits. Each child is moved out of the state first, so
 * a later event finds an empty field and skips it.
 */
#include "main/exit_handler.hpp"

#include <thread>
#include <utility>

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
  // With the defaults, 6000 ms of grace and 50 ms between polls, this makes about 120 checks at
  // most.
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.try_wait()) return;
    std::this_thread::sleep_for(timing.poll);
  }
  child.kill_and_wait();
}

void handle_run_event(ShellState* state, platform::RunEvent, StopTiming timing) {
  if (!state) return;
  // Only the exchange runs inside `with`; the slow stopping happens after it has returned.
  auto take = [](auto& field) -> std::optional<common::ChildProcess> { return std::exchange(field, std::nullopt); };
  if (auto daemon = state->daemon_child.with(take)) daemon->kill_and_wait();
  if (auto bridge = state->bridge_child.with(take)) stop_bridge_child(*bridge, timing);
}

}  // namespace zorvi::shell
