/*
 * Lists the app origin, then those of the override and the embedded server, read afresh on each
 * call, so a server started later appears only in a later list.
 */
#include "navigation/navigation.hpp"
#include "navigation/url_override.hpp"
#include "page_scripts/page_scripts.hpp"
#include "state/shell_state.hpp"
#include "zorvi/app_context/origin.hpp"

namespace zorvi::shell {

std::vector<std::string> seed_origins(ShellState& state) {
  std::vector<std::string> origins{app_context::kAppOrigin};
  auto add = [&origins](const std::optional<std::string>& url) {
    if (!url) return;
    if (auto origin = serialized_origin(*url)) origins.push_back(*origin);
  };
  add(desktop_url_override());
  add(state.embedded_url.get());
  return origins;
}

}  // namespace zorvi::shell
