#pragma once
// The desktop self-update flow: the startup check, the page's restart into a
// staged update, and the run both share under the staged_update lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/command_channel.hpp"
#include "state/shell_state.hpp"
#include "update/updater.hpp"

namespace zorvi::shell {

using StagedUpdateGuard = FifoLocked<std::optional<std::string>>::Guard;

// Success hands over the held staged_update lock; failure only an error text
// (the lock already released).
struct UpdateRun {
  std::optional<StagedUpdateGuard> held;
  std::string error;
};

// Checks the feed and, for a newer release, downloads, verifies and installs
// it for the next launch. With `recheck` false a staged update ends the run
// at once. Every step that matters goes to the shell log.
UpdateRun update_desktop(ShellState& state, const update::UpdaterSettings& settings, bool recheck);

// The startup run: update_desktop without recheck; an error goes to the
// shell log only.
void background_update(ShellState& state, const update::UpdaterSettings& settings);
// background_update on the state's runtime; nothing waits for it.
void start_background_update(const std::shared_ptr<ShellState>& state);

// The page command: null (nothing) once a restart into the staged update has
// been asked of `restart`, else the error text to answer.
std::optional<std::string> restart_to_update(bool trusted_caller, ShellState& state,
                                             const update::UpdaterSettings& settings,
                                             const std::function<void(const std::filesystem::path& program)>& restart);

// The page command restart_to_update, worked off the main thread (it may
// wait for a running download) and answered on it; a restart is asked of
// `app`. Calls made while a run is under way share its answer. Main thread
// only.
void answer_restart_to_update(bool trusted_caller, std::shared_ptr<ShellState> state, platform::Application& app,
                              platform::Responder reply);

// The program a restart executes, named without the "current" link:
// <data folder>/versions/<version>/zorvi-desktop.
std::filesystem::path restart_program(const std::filesystem::path& data_folder, const std::string& version);

}  // namespace zorvi::shell
