/*
 * Carries out a title-bar double click by reading the desktop's preference on each call; the
 * choice of action is a function of its own that needs no window.
 */
#include "commands/command_bodies.hpp"
#include "platform/preferences.hpp"
#include "window/titlebar_action.hpp"

namespace zorvi::shell::commands {

TitlebarAction titlebar_double_click_action(const std::optional<std::string>& preference) {
  // An empty optional equals no string, so a missing preference falls through to zoom, as does
  // "Minimize".
  if (preference == "none") return TitlebarAction::none;
  if (preference == "minimize") return TitlebarAction::minimize;
  return TitlebarAction::zoom;
}

void titlebar_double_click(CommandCall& call) {
  auto& window = call.window();
  switch (titlebar_double_click_action(platform::titlebar_double_click_preference())) {
    case TitlebarAction::none:
      break;
    case TitlebarAction::minimize:
      window.minimize();
      break;
    case TitlebarAction::zoom:
      window.set_maximized(!window.is_maximized());
      break;
  }
  // Answered for `none` as well, so the page is not left waiting.
  call.reply.resolve(nullptr);
}

// Nothing calls it; no title-bar action is defined for pages.
void titlebar_window_action(CommandCall& call) {
  Arguments(call).text("action");
  call.reply.reject("Untrusted window request");
}

}  // namespace zorvi::shell::commands
