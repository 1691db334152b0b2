#pragma once
// Steps of setup that later work fills in. Each is called from setup_shell
// (or a command) at the place where the shell's start-up order puts it; the
// bodies here are the minimal behaviour until then.
#include <filesystem>
#include <memory>
#include <vector>

#include "app.hpp"
#include "shell_state.hpp"
#include "zorvi/app_context/app_context.hpp"

namespace zorvi::shell {

// The shell's page commands (commands/); false leaves the call to the
// platform ("not found").
bool dispatch_command(platform::Invocation& call, platform::Responder& reply, const std::shared_ptr<ShellState>& state,
                      platform::Application& app);
// One boot pass on a detached thread: daemon, bridge, embedded server, start
// page, or the onboarding page with a diagnostic on failure.
void spawn_boot_thread(platform::Window& window, std::shared_ptr<ShellState> state);

// Loads `url` in the window's webview, from any thread.
void navigate_main_window(platform::Window& window, const std::string& url);
// Shows the window, from any thread.
void show_main_window(platform::Window& window);
// Sends an event to the window's current page, from any thread.
void emit_to_window(platform::Window& window, std::string event, nlohmann::json payload);

}  // namespace zorvi::shell
