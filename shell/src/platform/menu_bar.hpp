#pragma once
#include <functional>
#include <string>

#include "platform/menu_model.hpp"

namespace zorvi::shell::platform {

class Window;

// Where the menu bar reports what it cannot do itself.
struct MenuHandlers {
  // A plain item was chosen: its id.
  std::function<void(const std::string& id)> on_item;
  // The Quit item was chosen.
  std::function<void()> quit;
};

// Renders `bar` as a GtkMenuBar with its shortcuts and installs it at the top
// of `window`, dropping the one installed before. Standard items act on the
// window and its page themselves. A shortcut that does not parse leaves its
// item without one.
void install_menu_bar(Window& window, const MenuBar& bar, MenuHandlers handlers);

}  // namespace zorvi::shell::platform
