#pragma once
#include <chrono>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {

struct StopTiming {
  std::chrono::milliseconds grace{6000};
  std::chrono::milliseconds poll{50};
};

// On "exit requested" or "exit": kills the daemon child at once, then asks
// the bridge child to stop with `kill -TERM` and polls until the grace period
// ends before killing it. Each child is taken out of the state, so it is
// stopped once. Nothing to do before setup has made the state.
void handle_run_event(ShellState* state, platform::RunEvent event, StopTiming timing = {});

// `kill -TERM <pid>`, then poll, then SIGKILL; always reaps.
void stop_bridge_child(common::ChildProcess& child, StopTiming timing);

}  // namespace zorvi::shell
