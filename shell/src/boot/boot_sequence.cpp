/*
 * Brings the desktop from launch to a visible page. An override address is loaded straight away;
 * otherwise a pass makes sure a local daemon answers, starts the bridge, starts the embedded
 * server with the bridge's endpoint, and loads the start page. A missing daemon is only logged,
 * while a bridge or server failure leads to the onboarding page with the message. What has started
 * is recorded in the shared state, so a later pass reuses the bridge and the server address, and a
 * lock keeps these passes from overlapping. Window calls are posted to the main thread.
 */
#include "boot/boot_sequence.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "boot/bridge_spawn.hpp"
#include "boot/child_output.hpp"
#include "boot/daemon_probe.hpp"
#include "boot/daemon_search.hpp"
#include "boot/start_url.hpp"
#include "embedded_server/server.hpp"
#include "navigation/url_override.hpp"
#include "platform/json_store.hpp"
#include "platform/main_thread.hpp"
#include "settings/settings_store.hpp"
#include "state/shell_log.hpp"
#include "zorvi/app_context/assets.hpp"
#include "zorvi/app_context/build_settings.hpp"
#include "zorvi/app_context/origin.hpp"

extern char** environ;

namespace zorvi::shell {
namespace {

constexpr const char* kRemoteOnly = "; continuing with remote-only desktop mode";

// Loads `url` in the window's webview, from any thread.
void navigate_main_window(platform::Window& window, const std::string& url) {
  // The address is copied into the task, but the window is held by reference and has to outlive
  // it.
  platform::post_to_main([&window, url] { window.navigate(url); });
}

// Shows the window, from any thread.
void show_main_window(platform::Window& window) {
  platform::post_to_main([&window] { window.show(); });
}

std::optional<std::string> env_path() {
  const char* p = std::getenv("PATH");
  return p ? std::optional<std::string>(p) : std::nullopt;
}

std::string join_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// False when the start failed (and said so in the log).
bool start_daemon(ShellState& state, const std::string& path) {
  std::vector<std::string> env;
  // The inherited PATH is left out because a rebuilt one is added below; keeping both would give
  // the child two PATH entries.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  env.push_back("PATH=" + daemon_search_path(state.home_dir.string(), env_path()));
  common::SpawnOptions opts;
  opts.argv = {path, "serve"};
  opts.env = std::move(env);
  opts.cwd = state.home_dir.string();
  opts.in = common::Stdio::null;
  opts.out = common::Stdio::pipe;
  opts.err = common::Stdio::pipe;
  // The daemon dies with the shell, however the shell ends.
  opts.parent_death_signal = SIGKILL;
  common::ChildProcess child;
  try {
    child = common::ChildProcess::spawn(opts);
  } catch (const std::system_error& e) {
    append_shell_log(state, "zorvi found at " + path + ", but could not start: " + e.code().message() + kRemoteOnly);
    return false;
  }
  append_shell_log(state, "started zorvi-hook serve as pid " + std::to_string(child.pid()));
  // Both pipes need a reader for as long as the daemon runs: a full pipe would block its next
  // write. The ends are moved out before the child itself is moved into the state.
  forward_child_output(state.runtime.io(), "zorvi-hook", std::move(child.stdout_fd()), STDOUT_FILENO);
  forward_child_output(state.runtime.io(), "zorvi-hook", std::move(child.stderr_fd()), STDERR_FILENO);
  state.daemon_child.set(std::move(child));
  return true;
}

bool recorded_daemon_ended(ShellState& state) {
  return state.daemon_child.with([](auto& child) { return child && child->try_wait().has_value(); });
}

// A daemon that answers, or remote-only mode.
void ensure_daemon(ShellState& state) {
  // Asked first so that a daemon already running is used and no second one is spawned.
  if (probe_daemon(kDaemonProbeUrl)) return;
  auto path = find_daemon(state.home_dir.string(), env_path());
  if (!path) {
    append_shell_log(state, "zorvi-hook not found in " + join_paths(fixed_daemon_candidates(state.home_dir.string())) +
                                kRemoteOnly);
    return;
  }
  append_shell_log(state, "zorvi found at " + *path);
  // A recorded child still running is only waited for; one that ended is replaced.
  const bool may_start = state.daemon_child.with([](auto& child) { return !child || child->try_wait().has_value(); });
  if (may_start && !start_daemon(state, *path)) return;
  // Probes follow each other with a 250 ms pause. The deadline is looked at only between rounds,
  // so a probe begun just before it still counts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe_daemon(kDaemonProbeUrl)) return;
    // A daemon that has already exited will not answer later (and is reaped here).
    if (recorded_daemon_ended(state)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  append_shell_log(state, "zorvi-hook found at " + *path + ", but its daemon did not start within 10 seconds" +
                              kRemoteOnly);
}

// The caller has to test `error`, which is set on both failures. The link names the running
// executable itself, so the bridge is found beside it whatever the working directory or the
// command line was.
std::string own_folder(std::string& error) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "could not locate desktop executable: " + ec.message();
    return {};
  }
  if (!exe.has_parent_path()) {
    error = "desktop executable has no parent directory";
    return {};
  }
  return exe.parent_path().string();
}

std::optional<std::string> spawn_desktop_bridge(ShellState& state, BridgeEndpoint& endpoint) {
  std::string error;
  std::string folder = own_folder(error);
  if (!error.empty()) return error;
  auto started = start_bridge_process(state.runtime.io(), folder + "/zorvi-desktop-bridge", state.home_dir.string());
  if (!started.error.empty()) return started.error;
  // Recorded only after a successful start, so a failed one leaves no endpoint behind and the next
  // pass spawns again.
  state.bridge_child.set(std::move(started.child));
  state.bridge.set(started.endpoint);
  append_shell_log(state, "desktop SSH bridge listening at " + started.endpoint.address);
  endpoint = started.endpoint;
  return std::nullopt;
}

std::optional<std::string> start_embedded_server(ShellState& state, const BridgeEndpoint& endpoint,
                                                 std::string& url, std::string& previews_url) {
  EmbeddedServerConfig config;
  config.assets = [](std::string_view path) { return app_context::web_client_file(path); };
  // The endpoint is captured by value: the server outlives this call and the caller's variable.
  config.bridge_endpoint = [endpoint] { return std::optional<BridgeEndpoint>(endpoint); };
  config.override_url = desktop_url_override().value_or("");
  config.feed_origin = std::string("https://") + app_context::kUpdateFeedHost;
  auto started = EmbeddedServer::start(std::move(config));
  if (!started.server) return started.error;
  // Both addresses are read before the server is moved into the state, after which
  // `started.server` is empty.
  url = started.server->url();
  previews_url = started.server->previews_url();
  state.embedded_server = std::move(started.server);
  append_shell_log(state, "embedded web app listening at " + url);
  return std::nullopt;
}

// The start page follows the saved settings; an unreadable store means none.
std::string start_url_from_settings(const ShellState& state, const std::string& base) {
  try {
    auto store = open_settings_store(state.log_path.parent_path());
    // The entries belong to the local store, so the address has to be built before this block
    // ends.
    return pick_start_url(base, &store.entries());
  } catch (const std::exception&) {
    return pick_start_url(base, nullptr);
  }
}

}  // namespace

std::optional<std::string> start_embedded_app(BootContext& context) {
  ShellState& state = *context.state;
  BridgeEndpoint endpoint;
  // After a pass that got the bridge up but not the server, the next one comes through here and
  // keeps the same bridge.
  if (auto recorded = state.bridge.get()) {
    endpoint = *recorded;
  } else if (auto error = spawn_desktop_bridge(state, endpoint)) {
    return error;
  }

  std::string url;
  std::string previews_url;
  // With a recorded address `previews_url` stays empty, and the check below then leaves the stored
  // one alone.
  if (auto recorded = state.embedded_url.get()) {
    url = *recorded;
  } else {
    if (auto error = start_embedded_server(state, endpoint, url, previews_url)) return error;
    state.embedded_url.set(url);
  }
  // Known before the window shows any page of the server.
  if (!previews_url.empty()) state.previews_url.set(previews_url);

  navigate_main_window(*context.window, start_url_from_settings(state, url));
  show_main_window(*context.window);
  return std::nullopt;
}

void show_boot_failure(BootContext& context, const std::string& message) {
  append_shell_log(*context.state, message);
  navigate_main_window(*context.window, std::string(app_context::kAppOriginUrl) + "index.html");
  // A page still loading would lose the text for good: it goes out once
  // the new page listens for it, or after a few seconds regardless.
  platform::post_to_main([window = context.window, message] {
    window->emit_when_listening("boot-diagnostic", message, std::chrono::milliseconds(300),
                                std::chrono::milliseconds(5300));
  });
}

void boot_desktop(BootContext context) {
  if (auto url = desktop_url_override()) {
    navigate_main_window(*context.window, *url);
    show_main_window(*context.window);
    return;
  }
  // Held for the whole pass, including the wait for the daemon. A second pass thus sees the bridge
  // and address recorded by the first instead of starting its own.
  std::lock_guard pass(context.state->boot_pass);
  ensure_daemon(*context.state);
  if (auto error = start_embedded_app(context)) {
    show_boot_failure(context, *error);
    show_main_window(*context.window);
  }
}

void start_boot_pass(platform::Window& window, const std::shared_ptr<ShellState>& state) {
  // The task shares ownership of the state but holds a plain pointer to the window, which has to
  // outlive the pass.
  state->runtime.run_blocking([context = BootContext{&window, state}]() mutable { boot_desktop(std::move(context)); });
}

}  // namespace zorvi::shell
