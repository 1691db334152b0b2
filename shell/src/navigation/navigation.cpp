/*
 * Sorts a target URL by its origin into three outcomes: stay in the window, open outside, or
 * refuse. One function decides from a snapshot of the override, embedded, previews and last
 * allowed URLs, and both the dry query and the navigation hook go through it, so they apply the
 * same rules. Only the hook records an allowed target, which feeds into later decisions.
 */
#include "navigation/navigation.hpp"

#include <unistd.h>

#include "navigation/url_override.hpp"
#include "platform/opener.hpp"
#include "state/shell_state.hpp"
#include "zorvi/app_context/origin.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {
namespace {

using app_context::origin_of;
using app_context::same_origin;

bool matches(const std::optional<std::string>& allowed, const std::string& target) {
  return allowed && same_origin(*allowed, target);
}

bool is_loopback_name(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

// The previews' port under any loopback name: the server answers only one
// of them, but none may become the window's page or call a command.
bool on_previews_port(const std::optional<std::string>& previews, const std::string& target) {
  if (!previews) return false;
  auto ours = origin_of(*previews);
  auto theirs = origin_of(target);
  return ours && theirs && theirs->scheme == "http" && theirs->host && is_loopback_name(*theirs->host) &&
         theirs->port == ours->port;
}

}  // namespace

NavigationVerdict decide_navigation(const std::string& target, const NavigationInputs& in) {
  auto origin = origin_of(target);
  if (!origin) return NavigationVerdict::refuse;
  if (on_previews_port(in.previews_url, target)) return NavigationVerdict::refuse;
  if (origin->scheme == "http" && origin->host && is_loopback_name(*origin->host)) return NavigationVerdict::allow;
  if (matches(in.override_url, target) || matches(in.embedded_url, target) || app_context::is_app_origin(target) ||
      matches(in.last_allowed_url, target))
    return NavigationVerdict::allow;
  if (origin->scheme == "http" || origin->scheme == "https") return NavigationVerdict::open_external;
  return NavigationVerdict::refuse;
}

namespace {

NavigationInputs current_inputs(ShellState& state, LastAllowedUrl& last_allowed) {
  NavigationInputs in;
  in.override_url = desktop_url_override();
  in.embedded_url = state.embedded_url.get();
  in.previews_url = state.previews_url.get();
  in.last_allowed_url = last_allowed.get();
  return in;
}

}  // namespace

bool navigation_would_allow(ShellState& state, LastAllowedUrl& last_allowed, const std::string& target) {
  return decide_navigation(target, current_inputs(state, last_allowed)) == NavigationVerdict::allow;
}

bool navigation_policy(ShellState& state, LastAllowedUrl& last_allowed, const std::string& target) {
  switch (decide_navigation(target, current_inputs(state, last_allowed))) {
    case NavigationVerdict::allow:
      // Later targets of this same origin now pass the last-allowed match in decide_navigation.
      last_allowed.set(target);
      return true;
    case NavigationVerdict::open_external:
      open_external(target);
      return false;
    case NavigationVerdict::refuse:
      return false;
  }
  return false;
}

void open_external(const std::string& url) {
  if (app_context::is_app_origin(url)) return;
  auto origin = origin_of(url);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return;
  // The callback holds its own copy of the URL because it may run after the caller's string is
  // gone.
  platform::launch_opener(url, [url](const std::string& error) {
    common::log::write_line(STDERR_FILENO, "Could not open external URL " + url + ": " + error);
  });
}

void new_window_policy(const std::string& url) {
  auto origin = origin_of(url);
  if (origin && (origin->scheme == "http" || origin->scheme == "https")) open_external(url);
}

bool is_trusted_caller(ShellState& state, const std::string& caller_url) {
  if (caller_url.empty()) return false;
  if (auto over = desktop_url_override(); over && same_origin(*over, caller_url)) return true;
  auto embedded = state.embedded_url.get();
  // False until an embedded URL is set. The last allowed URL is not consulted, so being shown in
  // the window does not make a page trusted.
  return embedded && same_origin(*embedded, caller_url);
}

bool is_previews_origin(ShellState& state, const std::string& url) {
  return on_previews_port(state.previews_url.get(), url);
}

}  // namespace zorvi::shell
