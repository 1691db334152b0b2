// state: the shell's shared state (children, bridge, embedded server, staged update, async runtime) and the
// shell log.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedded_server/bridge_endpoint.hpp"
#include "embedded_server/server.hpp"
#include "platform/opener.hpp"
#include "runtime/runtime.hpp"
#include "state/fifo_locked.hpp"
#include "state/guarded.hpp"
#include "update/updater.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::shell {

// The shell's shared state, one per process, created by setup_shell and kept
// until the process ends. Each changing field has its own lock, held only
// while the field is read or written.
struct ShellState {
  ShellState(std::filesystem::path home, std::filesystem::path log)
      : home_dir(std::move(home)), log_path(std::move(log)) {}

  const std::filesystem::path home_dir;
  const std::filesystem::path log_path;  // "shell.log" in the data folder
  Guarded<std::optional<common::ChildProcess>> daemon_child;  // only a daemon the shell started
  Guarded<std::optional<common::ChildProcess>> bridge_child;
  Guarded<std::optional<BridgeEndpoint>> bridge;
  Guarded<std::optional<std::string>> embedded_url;  // "http://127.0.0.1:<port>"
  // The embedded server's origin for pages that daemons serve: never the
  // main window's page, never a caller of page commands.
  Guarded<std::optional<std::string>> previews_url;

  // Boot passes run one after another: a retry during a pass then finds what
  // the first one recorded instead of starting a second bridge or daemon.
  // The embedded server is written only by a pass holding it.
  std::mutex boot_pass;
  std::unique_ptr<EmbeddedServer> embedded_server;

  // Version of an update installed on disk for the next launch. The update
  // flow holds this for its whole run; runs queue in arrival order.
  FifoLocked<std::optional<std::string>> staged_update;
  // The build's updater settings as setup adjusted them (set before the
  // event loop runs, read on the main thread).
  std::optional<update::UpdaterSettings> updater_settings;
  // The program a restart into an update executes once the loop has ended
  // (main thread only).
  std::optional<std::filesystem::path> restart_program;
  // Answers owed to the page's restart_to_update calls, each given the run's
  // error or nothing; non-empty while a restart run is under way (main thread
  // only).
  std::vector<std::function<void(const std::optional<std::string>&)>> restart_callers;

  // Shows the files pages ask to reveal, one at a time (main thread only).
  std::shared_ptr<platform::Revealer> revealer = std::make_shared<platform::Revealer>();

  // Background work; stopped by run() once the event loop and the exit
  // handler are done.
  Runtime runtime;
};

}  // namespace zorvi::shell
