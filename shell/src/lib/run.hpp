#pragma once
#include <functional>

#include "app.hpp"
#include "shell_state.hpp"

namespace zorvi::shell {

struct RunHooks {
  // Runs on the main thread right after setup_shell (test hosts hand the
  // state children to own here).
  std::function<void(ShellState&)> after_setup;
  // Page commands tried after the shell's own (test hosts add commands here).
  std::function<bool(platform::Invocation&, platform::Responder&, ShellState&, platform::Application&)> commands;
};

// The program: single instance, application context, main window, event loop,
// exit handler. Returns the process's exit code.
int run(RunHooks hooks = {});

}  // namespace zorvi::shell
