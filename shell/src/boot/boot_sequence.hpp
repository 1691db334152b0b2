// boot: one boot pass (host daemon, bridge, embedded server, start page or the onboarding page with a
// diagnostic) and the window-less pieces it is made of.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {

// One boot pass: the window it shows things in and the shared state.
struct BootContext {
  platform::Window* window;
  std::shared_ptr<ShellState> state;
};

// The whole pass: override, or local daemon, bridge, embedded server and
// start page, or the onboarding page with the diagnostic.
void boot_desktop(BootContext context);

// Bridge and embedded server (each only when not recorded yet), then the
// start page; the error text on failure.
std::optional<std::string> start_embedded_app(BootContext& context);

// Logs, shows the onboarding page and sends it "boot-diagnostic" 300 ms
// later, once it listens for it.
void show_boot_failure(BootContext& context, const std::string& message);

// One boot pass off the main thread, on the state's runtime (call it on the
// main thread).
void start_boot_pass(platform::Window& window, const std::shared_ptr<ShellState>& state);

// Where the daemon is probed; tests move it.
inline constexpr const char* kDaemonProbeUrl = "http://127.0.0.1:24543/v1/version";

}  // namespace zorvi::shell
