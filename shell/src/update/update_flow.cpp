/*
 * Takes a desktop update from the feed check through download and install to the restart.
 * update_desktop holds the lock on the staged version for the whole run and, on success, hands it
 * on in UpdateRun, so its caller reads the staged version under that same lock. An empty guard
 * means failure, with the reason in the error text. The background run is content with a version
 * already staged, while a restart request asks the feed again.
 */
#include "update/update_flow.hpp"

#include <utility>

#include "state/shell_log.hpp"
#include "update/restart.hpp"

namespace zorvi::shell {
namespace {

using update::FeedAnswer;

// A failure that a staged update outlives: logged with "; keeping the staged
// one" and turned into success.
UpdateRun fail_or_keep(ShellState& state, StagedUpdateGuard held, std::string message) {
  // `*held` is the staged version, if there is one. Without one the guard is dropped on return,
  // which frees the lock.
  if (*held) {
    append_shell_log(state, message + "; keeping the staged one");
    return {std::move(held), {}};
  }
  return {std::nullopt, std::move(message)};
}

}  // namespace

UpdateRun update_desktop(ShellState& state, const update::UpdaterSettings& settings, bool recheck) {
  StagedUpdateGuard held = state.staged_update.lock();
  // Without a recheck, a staged version ends the run before an updater is even made.
  if (!recheck && *held) return {std::move(held), {}};

  std::optional<update::Updater> updater;
  try {
    updater.emplace(settings);
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("desktop updater unavailable: ") + e.what()};
  }

  FeedAnswer answer;
  try {
    answer = updater->check();
  } catch (const std::exception& e) {
    if (!*held) return {std::nullopt, std::string("desktop update check failed: ") + e.what()};
    append_shell_log(state, std::string("desktop update recheck failed, keeping the staged one: ") + e.what());
    return {std::move(held), {}};
  }
  // Success does not imply a staged version: with nothing newer in the feed, the guard may hold an
  // empty optional, which callers must test.
  if (answer.kind != FeedAnswer::release) return {std::move(held), {}};

  const update::Release& release = answer.found;
  // With 0.5.0 staged, a feed that still names 0.5.0 ends here, while 0.6.0 is downloaded and
  // takes its place.
  if (*held && **held == release.version) return {std::move(held), {}};

  append_shell_log(state, "downloading desktop update " + release.version);
  common::UniqueFd archive;
  try {
    archive = updater->download(release);
  } catch (const update::DeadlinePassed&) {
    return fail_or_keep(state, std::move(held), "desktop update download timed out");
  } catch (const std::exception& e) {
    return fail_or_keep(state, std::move(held), std::string("desktop update download failed: ") + e.what());
  }

  // Unlike a failed check or download, a failed install is reported even when an earlier version
  // is staged; the staged value itself stays as it was.
  try {
    updater->install(archive.get(), release.version);
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("desktop update failed: ") + e.what()};
  }
  append_shell_log(state, "desktop update " + release.version + " installed; it takes effect on the next launch");
  *held = release.version;
  return {std::move(held), {}};
}

void background_update(ShellState& state, const update::UpdaterSettings& settings) {
  UpdateRun run = update_desktop(state, settings, false);
  // Only failures are logged; a run that found no update still returns a guard.
  if (!run.held) append_shell_log(state, run.error);
}

void start_background_update(const std::shared_ptr<ShellState>& state) {
  // The task owns a share of the state and its own copy of the settings, so it does not depend on
  // the caller's lifetime. The settings must have been set before this call.
  state->runtime.run_blocking([state, settings = *state->updater_settings] { background_update(*state, settings); });
}

std::optional<std::string> restart_to_update(bool trusted_caller, ShellState& state,
                                             const update::UpdaterSettings& settings,
                                             const std::function<void(const std::filesystem::path&)>& restart) {
  if (!trusted_caller) return "Untrusted update request";
  UpdateRun run = update_desktop(state, settings, true);
  if (!run.held) {
    append_shell_log(state, run.error);
    return run.error;
  }
  // Two dereferences reach the optional version behind the guard, a third its text. The guard
  // lives until the function returns, so the version cannot change before `restart` has been
  // called with it.
  if (!**run.held) return "No update is available for this platform yet";
  restart(restart_program(settings.data_folder, ***run.held));
  return std::nullopt;
}

void answer_restart_to_update(bool trusted_caller, std::shared_ptr<ShellState> state, platform::Application& app,
                              platform::Responder reply) {
  if (!trusted_caller) return reply.reject("Untrusted update request");
  if (!state->updater_settings) return reply.reject("updater settings read before setup");
  auto answer = std::make_shared<platform::Responder>(std::move(reply));
  // Calls made while a run is under way share its answer: at most one run
  // waits for the update lock, however often the page asks.
  const bool running = !state->restart_callers.empty();
  // `running` is read before this push, since afterwards the list is never empty. Copies of the
  // callback share one responder through the pointer.
  state->restart_callers.push_back([answer](const std::optional<std::string>& error) {
    if (error) answer->reject(*error);
    else answer->resolve(nullptr);
  });
  if (running) return;
  struct Outcome {
    std::optional<std::string> error;
    std::optional<std::filesystem::path> program;
  };
  // Shared by the two steps below: the first fills it in, the second reads it.
  auto outcome = std::make_shared<Outcome>();
  state->runtime.run_blocking(
      [state, settings = *state->updater_settings, outcome] {
        try {
          outcome->error = restart_to_update(true, *state, settings,
                                             [&outcome](const auto& program) { outcome->program = program; });
        } catch (const std::exception& e) {
          // Kept as an error text so that the waiting callers still get an answer.
          outcome->error = e.what();
        }
      },
      // The runtime is stopped before the application goes, so `app` is alive here.
      [state, &app, outcome] {
        if (outcome->program) request_restart(app, *state, *outcome->program);
        // The list is emptied before the callers are answered, so a request made from then on
        // starts a run of its own.
        for (auto& caller : std::exchange(state->restart_callers, {})) caller(outcome->error);
      });
}

std::filesystem::path restart_program(const std::filesystem::path& data_folder, const std::string& version) {
  // Matches the layout that the install creates and names the version folder directly, not the
  // "current" link: version 0.5.0 gives "versions/0.5.0/zorvi-desktop" below the data folder.
  return data_folder / "versions" / version / "zorvi-desktop";
}

}  // namespace zorvi::shell
