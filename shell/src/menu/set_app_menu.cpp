/*
 * Decodes the page's menu spec, requires a trusted caller, then sets the application menu and
 * answers the call with null or the error text.
 */
#include "commands/command_bodies.hpp"
#include "menu/app_menu.hpp"
#include "zorvi/app_context/app_context.hpp"
#include "zorvi/app_context/build_settings.hpp"

namespace zorvi::shell::commands {

void set_app_menu(CommandCall& call) {
  Arguments args(call);
  MenuSpec spec;
  try {
    spec = decode_menu_spec(args.value("spec"));
  } catch (const MenuDecodeError& e) {
    args.fail("spec", e.what());
  }
  if (!call.caller_trusted()) return call.reply.reject("Untrusted menu request");
  // Initialised by the first call that gets this far, then reused by later ones.
  static const std::string app_name = app_context::AppContext().product_name;
  if (auto error = shell::set_app_menu(call.app, spec, app_name, app_context::kPackageVersion))
    return call.reply.reject(*error);
  call.reply.resolve(nullptr);
}

}  // namespace zorvi::shell::commands
