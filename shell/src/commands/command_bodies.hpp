#pragma once
// One body per page command. Each decodes its own arguments first (throwing
// ArgumentError), then runs its trust check, then does its work and answers.
#include "commands/command_call.hpp"

namespace zorvi::shell::commands {

void retry_boot(CommandCall& call);
void reveal_path(CommandCall& call);
void set_app_menu(CommandCall& call);
void show_app_menu(CommandCall& call);
void imported_fonts(CommandCall& call);
void clipboard_files(CommandCall& call);
void clipboard_file(CommandCall& call);
void persist_setting(CommandCall& call);
void titlebar_double_click(CommandCall& call);
void titlebar_window_action(CommandCall& call);
void restart_to_update(CommandCall& call);

// Answer of a command whose body another piece of work still has to supply.
inline constexpr const char* kNotAvailableYet = "not available yet";

}  // namespace zorvi::shell::commands
