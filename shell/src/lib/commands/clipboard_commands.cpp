// Placeholder until the clipboard piece replaces this file.
#include "commands/command_bodies.hpp"

namespace zorvi::shell::commands {

void clipboard_files(CommandCall& call) { call.reply.reject(kNotAvailableYet); }

void clipboard_file(CommandCall& call) {
  Arguments args(call);
  args.integer("changeCount");
  args.unsigned_integer("index");
  call.reply.reject(kNotAvailableYet);
}

}  // namespace zorvi::shell::commands
