// menu: the native menu bar: the page's description and its limits, the bar built from it, choices sent back.
#pragma once
#include <optional>
#include <string>

#include "menu/menu_spec.hpp"
#include "platform/app.hpp"

namespace zorvi::shell {

// Body of `set_app_menu` once the caller is trusted: validates the whole
// description, builds the menu bar and installs it in the main window in
// place of the earlier one. The error text, or nothing on success; a refused
// call leaves the installed bar alone.
std::optional<std::string> set_app_menu(platform::Application& app, const MenuSpec& spec, const std::string& app_name,
                                        const std::string& app_version);

// The script that tells the page an item was chosen, or nothing for an id
// that is not "zorvi." followed by 1 to 40 ASCII letters or digits.
std::optional<std::string> menu_action_script(const std::string& id);

// The menu-event handler: hands a page item's choice to the main window's
// page as the DOM event "zorvi:menu-action". Other ids, a missing window and
// script failures are ignored.
void forward_menu_action(platform::Application& app, const std::string& id);

}  // namespace zorvi::shell
