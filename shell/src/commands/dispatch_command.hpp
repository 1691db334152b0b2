// commands: the page commands' dispatch table, one call as a body sees it, and argument decoding; each body lives
// in the folder of its capability.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {

// The shell's page commands; false leaves the call to the platform
// ("not found").
bool dispatch_command(platform::Invocation& call, platform::Responder& reply, const std::shared_ptr<ShellState>& state,
                      platform::Application& app);

// Largest arguments text a page command takes (bytes).
std::size_t command_args_limit(const std::string& command);

}  // namespace zorvi::shell
