/*
 * Hands window calls to the main thread and starts the boot on a thread of its own. The posted
 * tasks own their text and payload but hold the window by reference, so the window must outlive
 * them.
 */
#include "seams.hpp"

#include <thread>

#include "boot_sequence.hpp"
#include "main_thread.hpp"
#include "shell_log.hpp"
#include "url_override.hpp"

namespace zorvi::shell {

void navigate_main_window(platform::Window& window, const std::string& url) {
  platform::post_to_main([&window, url] { window.navigate(url); });
}

void show_main_window(platform::Window& window) {
  platform::post_to_main([&window] { window.show(); });
}

void emit_to_window(platform::Window& window, std::string event, nlohmann::json payload) {
  platform::post_to_main([&window, event = std::move(event), payload = std::move(payload)] { window.emit(event, payload); });
}

void spawn_boot_thread(platform::Window& window, std::shared_ptr<ShellState> state) {
  // Nothing joins this thread; its context shares ownership of the state.
  std::thread([context = BootContext{&window, std::move(state)}]() mutable { boot_desktop(std::move(context)); })
      .detach();
}

}  // namespace zorvi::shell
