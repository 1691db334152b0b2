#pragma once
#include <functional>

#include "shell_state.hpp"

namespace zorvi::shell {

struct RunHooks {
  // Runs on the main thread right after setup_shell (test hosts hand the
  // state children to own here).
  std::function<void(ShellState&)> after_setup;
};

// The program: single instance, application context, main window, event loop,
// exit handler. Returns the process's exit code.
int run(RunHooks hooks = {});

}  // namespace zorvi::shell
