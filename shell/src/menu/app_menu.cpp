/*
 * Carries the page's menu description to the native bar and item choices back to the page. A
 * description is validated, built into a model and installed; the handlers installed with it later
 * turn an item id into a script and evaluate it in the main window. That window is looked up again
 * for each choice, so a choice made once it is gone has no effect.
 */
#include "menu/app_menu.hpp"

#include <nlohmann/json.hpp>

#include "platform/menu_bar.hpp"

namespace zorvi::shell {
namespace {

constexpr std::string_view kItemIdPrefix = "zorvi.";
constexpr const char* kMainWindow = "main";

}  // namespace

std::optional<std::string> set_app_menu(platform::Application& app, const MenuSpec& spec, const std::string& app_name,
                                        const std::string& app_version) {
  if (auto refusal = validate_menu_spec(spec)) return refusal;
  platform::Window* window = app.window(kMainWindow);
  if (!window) return "window not found";
  platform::MenuHandlers handlers;
  // Both handlers hold app by reference, so it must outlive the installed bar.
  handlers.on_item = [&app](const std::string& id) { forward_menu_action(app, id); };
  handlers.quit = [&app] { app.request_exit(0); };
  platform::install_menu_bar(*window, build_menu_bar(spec, app_name, app_version), std::move(handlers));
  return std::nullopt;
}

std::optional<std::string> menu_action_script(const std::string& id) {
  if (!id.starts_with(kItemIdPrefix)) return std::nullopt;
  const std::string rest = id.substr(kItemIdPrefix.size());
  // The prefix alone is not enough: "zorvi." leaves an empty rest, which is refused here.
  if (!valid_menu_id(rest)) return std::nullopt;
  // Encoded although the rule above already keeps it plain: the script must
  // stay well formed even if the rule is ever widened.
  return "window.dispatchEvent(new CustomEvent('zorvi:menu-action', { detail: " + nlohmann::json(rest).dump() + " }))";
}

void forward_menu_action(platform::Application& app, const std::string& id) {
  auto script = menu_action_script(id);
  if (!script) return;
  if (platform::Window* window = app.window(kMainWindow)) window->eval(*script);
}

}  // namespace zorvi::shell
