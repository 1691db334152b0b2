/*
 * Decides whether a page shown in a given window may call a given command. The two fixed
 * capabilities are spread out into a map from command name to entries of page context and window
 * labels. A check looks up the command, then needs one entry whose window and page address both
 * match; a command without entries is refused.
 */
#include "zorvi/app_context/permission_table.hpp"

#include <boost/url/parse.hpp>

#include "zorvi/app_context/origin.hpp"

namespace zorvi::shell::app_context {
namespace {

struct Capability {
  std::vector<PermissionContext> contexts;
  std::vector<std::string> commands;
};

}  // namespace

bool matches_context(PermissionContext context, const std::string& page_url) {
  if (context == PermissionContext::local) return is_app_origin(page_url);
  auto url = boost::urls::parse_uri(page_url);
  if (!url) return false;
  if (to_lower(url->scheme()) != "http") return false;
  const std::string host = to_lower(url->encoded_host_address());
  if (context == PermissionContext::remote_loopback_any_port) return host == "127.0.0.1";
  // The port has to be written out as 3000; a localhost address that leaves it off is refused, as
  // is one with another port.
  return host == "localhost" && url->has_port() && url->port() == "3000";
}

PermissionTable build_permission_table() {
  using C = PermissionContext;
  const std::vector<Capability> capabilities = {
      // "onboarding"
      {{C::local},
       {"retry_boot", "titlebar_double_click", "titlebar_window_action", "plugin:window|start_dragging",
        "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}},
      // "remote-dragging"
      {{C::local, C::remote_loopback_any_port, C::remote_localhost_3000},
       {"clipboard_file", "clipboard_files", "imported_fonts", "persist_setting", "restart_to_update", "reveal_path",
        "set_app_menu", "show_app_menu", "titlebar_double_click", "titlebar_window_action",
        "plugin:window|set_theme", "plugin:window|start_dragging"}},
  };
  PermissionTable table;
  // A command listed in both capabilities gets the entries of both: titlebar_double_click ends
  // with four, two of them local. The repeat changes no answer, since one match is enough.
  for (const auto& capability : capabilities)
    for (const auto& command : capability.commands)
      for (auto context : capability.contexts) table.entries[command].push_back({context, {"main"}});
  return table;
}

bool PermissionTable::allows(const std::string& command, const std::string& window_label,
                             const std::string& page_url) const {
  auto found = entries.find(command);
  if (found == entries.end()) return false;
  for (const auto& entry : found->second) {
    bool window_ok = false;
    for (const auto& pattern : entry.windows) window_ok = window_ok || pattern == window_label;
    if (window_ok && matches_context(entry.context, page_url)) return true;
  }
  return false;
}

}  // namespace zorvi::shell::app_context
