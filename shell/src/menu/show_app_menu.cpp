#include "commands/command_bodies.hpp"

namespace zorvi::shell::commands {

// Nothing in the system calls it; it shows nothing and always refuses.
void show_app_menu(CommandCall& call) {
  Arguments args(call);
  args.unsigned_integer("index");
  args.number("x");
  args.number("y");
  call.reply.reject("Invalid menu request");
}

}  // namespace zorvi::shell::commands
