// navigation: where the main window may go, the desktop URL override, and which pages are trusted callers.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "state/guarded.hpp"

namespace zorvi::shell {

struct ShellState;

// What the navigation policy saw.
struct NavigationInputs {
  std::optional<std::string> override_url;
  std::optional<std::string> embedded_url;
  std::optional<std::string> last_allowed_url;
  std::optional<std::string> previews_url;
};

enum class NavigationVerdict { allow, refuse, open_external };

// Loopback plain-http, the override's origin, the embedded server's origin,
// the app origin and the last allowed origin stay in the window; other http
// and https targets go to the desktop's opener; everything else is refused.
// The origin of the pages that daemons serve is refused: such a page must
// never become the window's page.
NavigationVerdict decide_navigation(const std::string& target, const NavigationInputs& inputs);

// The URL of the navigation allowed last; starts at the app origin.
using LastAllowedUrl = Guarded<std::string>;

// The main webview's navigation hook: decides, records an allowed target in
// `last_allowed`, and hands refused http(s) targets to open_external.
bool navigation_policy(ShellState& state, LastAllowedUrl& last_allowed, const std::string& target);

// What navigation_policy would answer, without recording or opening anything.
bool navigation_would_allow(ShellState& state, LastAllowedUrl& last_allowed, const std::string& target);

// Sends an http(s) URL to the desktop's opener without blocking; never the
// app origin, never other schemes. Failures go to standard error.
void open_external(const std::string& url);

// New windows are always refused; http(s) targets open outside.
void new_window_policy(const std::string& url);

// True when the caller's page URL has the origin of the URL override or of
// the embedded server.
bool is_trusted_caller(ShellState& state, const std::string& caller_url);

// True when the URL is on the port of the pages that daemons serve (under
// any loopback name); no page command is taken from there, whatever the
// permission table says.
bool is_previews_origin(ShellState& state, const std::string& url);

}  // namespace zorvi::shell
