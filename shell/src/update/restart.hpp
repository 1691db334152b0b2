#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace zorvi::shell {

// Asks the event loop to exit with 0, so the exit handler stops the children
// as for a quit, and records `program` for run() to execute afterwards.
// Safe from any thread.
void request_restart(platform::Application& app, std::filesystem::path program);

// The program a restart asked for (taken once).
std::optional<std::filesystem::path> take_restart_program();

// Executes `program` in place of this process; returns the reason when that
// fails.
std::string exec_program(const std::filesystem::path& program);

}  // namespace zorvi::shell
