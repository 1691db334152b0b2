#include "boot/boot_sequence.hpp"
#include "commands/command_bodies.hpp"

namespace zorvi::shell::commands {

// The boot's own outcome reaches the page through what the boot does
// (navigation or the diagnostic event), never through this answer.
void retry_boot(CommandCall& call) {
  start_boot_pass(call.window(), call.state);
  call.reply.resolve(nullptr);
}

}  // namespace zorvi::shell::commands
