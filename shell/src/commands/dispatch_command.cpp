#include "commands/dispatch_command.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "commands/command_bodies.hpp"

namespace zorvi::shell {
namespace {

using Body = void (*)(commands::CommandCall&);

// Names compare byte for byte: "Persist_setting" is not a command of ours.
constexpr std::array<std::pair<std::string_view, Body>, 11> kCommands{{
    {"retry_boot", commands::retry_boot},
    {"reveal_path", commands::reveal_path},
    {"set_app_menu", commands::set_app_menu},
    {"show_app_menu", commands::show_app_menu},
    {"imported_fonts", commands::imported_fonts},
    {"clipboard_files", commands::clipboard_files},
    {"clipboard_file", commands::clipboard_file},
    {"persist_setting", commands::persist_setting},
    {"titlebar_double_click", commands::titlebar_double_click},
    {"titlebar_window_action", commands::titlebar_window_action},
    {"restart_to_update", commands::restart_to_update},
}};

// A setting's 256 KiB value with room for its escaping, or a menu
// description, fits many times over.
constexpr std::size_t kCommandArgsBytes = std::size_t{2} << 20;

}  // namespace

std::size_t command_args_limit(const std::string& command) {
  // Only an imported font may carry megabytes.
  return command == "imported_fonts" ? platform::kMaxCommandArgsBytes : kCommandArgsBytes;
}

bool dispatch_command(platform::Invocation& invocation, platform::Responder& reply,
                      const std::shared_ptr<ShellState>& state, platform::Application& app) {
  for (const auto& [name, body] : kCommands) {
    if (invocation.command != name) continue;
    commands::CommandCall call{invocation, reply, state, app};
    try {
      body(call);
    } catch (const std::exception& e) {
      // A body that moved its responder away has already answered or will.
      reply.reject(e.what());
    }
    return true;
  }
  return false;
}

}  // namespace zorvi::shell
