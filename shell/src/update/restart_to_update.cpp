#include "commands/command_bodies.hpp"
#include "update/update_flow.hpp"

namespace zorvi::shell::commands {

// Worked off the main thread: it may wait for a running download.
void restart_to_update(CommandCall& call) {
  answer_restart_to_update(call.caller_trusted(), call.state, call.app, std::move(call.reply));
}

}  // namespace zorvi::shell::commands
