#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {

// Asks the event loop to exit with 0, so the exit handler stops the children
// as for a quit, and records `program` in `state` for run() to execute
// afterwards. Main thread only.
void request_restart(platform::Application& app, ShellState& state, std::filesystem::path program);

// This process's arguments, its program name first.
std::vector<std::string> process_arguments();

// Executes `program` in place of this process with this process's own
// arguments, so a launch with --url comes back with it; returns the reason
// when that fails.
std::string exec_program(const std::filesystem::path& program);

// Asks every child of this process to end, waits up to `grace` for them,
// kills what is left and reaps it all, so nothing outlives an exec.
void end_children(std::chrono::milliseconds grace);

// At the start of a launch: executes the newest installed update (with the
// same arguments) when it is newer than this build. Returns when this build
// is the one to run, or when executing the installed one failed (reported
// on standard error).
void run_newest_installed(const std::filesystem::path& data_folder, const std::string& built_version);

}  // namespace zorvi::shell
