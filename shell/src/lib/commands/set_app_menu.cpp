// Placeholder until its own piece of work replaces this file.
#include "commands/command_bodies.hpp"

namespace zorvi::shell::commands {

void set_app_menu(CommandCall& call) { call.reply.reject(kNotAvailableYet); }

}  // namespace zorvi::shell::commands
