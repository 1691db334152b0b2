#pragma once
#include <map>
#include <string>
#include <vector>

namespace zorvi::shell::app_context {

// Where a page may call from: the app origin, or a remote URL pattern.
enum class PermissionContext { local, remote_loopback_any_port, remote_localhost_3000 };

struct PermissionEntry {
  PermissionContext context;
  std::vector<std::string> windows;  // label patterns; here always "main"
};

// Which window and page may call which command; fixed at build time.
class PermissionTable {
 public:
  std::map<std::string, std::vector<PermissionEntry>> entries;
  // True when some entry of `command` matches the window label and the
  // calling page's URL.
  bool allows(const std::string& command, const std::string& window_label, const std::string& page_url) const;
};

PermissionTable build_permission_table();
bool matches_context(PermissionContext context, const std::string& page_url);

}  // namespace zorvi::shell::app_context
