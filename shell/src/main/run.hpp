// main: start-up and exit: the program, its folders, setup of the main window and the exit handler.
#pragma once
#include <functional>

#include "state/shell_state.hpp"
#include "update/updater.hpp"
#include "watchdog/web_content_watch.hpp"

namespace zorvi::shell {

struct RunHooks {
  // Runs on the main thread right after setup_shell (test hosts hand the
  // state children to own here).
  std::function<void(ShellState&)> after_setup;
  // Adjusts the build's updater settings (test feeds, keys and limits).
  std::function<void(update::UpdaterSettings&)> updater;
  watchdog::WatchLimits watchdog;
};

// The program: single instance, application context, main window, event loop,
// exit handler. Returns the process's exit code.
int run(RunHooks hooks = {});

}  // namespace zorvi::shell
