#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace zorvi::shell {

// The page the window opens on: the saved session path when it begins
// "/session/", else "/session/main?view=chat" when a host was active, else
// the base. `settings` is null when the store could not be opened.
std::string pick_start_url(const std::string& base, const nlohmann::ordered_json* settings);

}  // namespace zorvi::shell
