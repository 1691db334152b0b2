#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zorvi::shell {

struct UrlOverride {
  std::optional<std::string> url;
  std::optional<std::string> warning;  // "Ignoring invalid desktop URL ..." when a value did not parse
};

// From the program's arguments (its own path included) and the value of
// ZORVI_DESKTOP_URL (null when unset): the first "--url=VALUE", else the
// argument after the first "--url", else the variable. Arguments that are not
// valid UTF-8 never match; a command-line value that does not parse does not
// fall back to the variable.
UrlOverride resolve_desktop_url_override(const std::vector<std::string>& args, const char* env_value);

// The override for this process, evaluated afresh each call (arguments from
// /proc/self/cmdline); a warning goes to standard error.
std::optional<std::string> desktop_url_override();

// Rust-style debug quoting: quotes, backslashes and control characters escaped.
std::string debug_quote(const std::string& text);

}  // namespace zorvi::shell
