#pragma once
// The page commands of the menu bar and the clipboard, whole: argument
// decoding, trust check, body and answer.
#include "app.hpp"
#include "command_channel.hpp"
#include "shell_state.hpp"

namespace zorvi::shell {

// Takes `set_app_menu`, `show_app_menu`, `clipboard_files` and
// `clipboard_file`; false for any other command, which it leaves unanswered.
bool dispatch_menu_and_clipboard_command(platform::Invocation& call, platform::Responder& reply, ShellState& state,
                                         platform::Application& app);

}  // namespace zorvi::shell
