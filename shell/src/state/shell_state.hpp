#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "embedded_server/bridge_endpoint.hpp"
#include "state/fifo_locked.hpp"
#include "state/locked.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::shell {


// The shell's shared state, one per process, created by setup_shell and kept
// until the process ends. Each changing field has its own lock; nobody holds
// two at once except the exit handler (slot, then daemon, then bridge).
struct ShellState {
  ShellState(std::filesystem::path home, std::filesystem::path log)
      : home_dir(std::move(home)), log_path(std::move(log)) {}

  const std::filesystem::path home_dir;
  const std::filesystem::path log_path;  // "shell.log" in the data folder
  Locked<std::optional<common::ChildProcess>> daemon_child;  // only a daemon the shell started
  Locked<std::optional<common::ChildProcess>> bridge_child;
  Locked<std::optional<BridgeEndpoint>> bridge;
  Locked<std::optional<std::string>> embedded_url;  // "http://127.0.0.1:<port>"
  // The embedded server's origin for pages that daemons serve: never the
  // main window's page, never a caller of page commands.
  Locked<std::optional<std::string>> previews_url;
  // Version of an update installed on disk for the next launch. The update
  // flow holds this for its whole run; runs queue in arrival order.
  FifoLocked<std::optional<std::string>> staged_update;
};

// Where the exit handler finds the state; empty until setup fills it.
using ShellStateSlot = Locked<std::shared_ptr<ShellState>>;

}  // namespace zorvi::shell
