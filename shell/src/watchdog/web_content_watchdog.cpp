#include "watchdog/web_content_watchdog.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/main_thread.hpp"
#include "watchdog/web_process.hpp"

namespace zorvi::shell {
namespace {

using watchdog::Focus;

Focus ask_focus(platform::Window& window) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto reply = answer->get_future();
  platform::post_to_main([&window, answer] { answer->set_value(gtk_window_is_active(window.gtk_window())); });
  try {
    return reply.get() ? Focus::focused : Focus::unfocused;
  } catch (const std::future_error&) {
    return Focus::unknown;
  }
}

// A reply that comes after the wait lands in a slot nobody reads any more.
std::optional<int> ask_pid(platform::Window& window, std::chrono::milliseconds wait) {
  auto slot = std::make_shared<std::promise<std::optional<int>>>();
  auto reply = slot->get_future();
  platform::post_to_main([&window, slot] { slot->set_value(window.web_process_pid()); });
  if (reply.wait_for(wait) != std::future_status::ready) return std::nullopt;
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace

void watch_web_content(platform::Window& window, watchdog::WatchLimits limits) {
  std::thread thread;
  try {
    thread = std::thread([&window, limits] {
      watchdog::WebContentWatch watch(limits);
      for (;;) {
        std::this_thread::sleep_for(limits.interval);
        const auto action = watch.check(
            watchdog::Clock::now(), ask_focus(window), [&] { return ask_pid(window, limits.pid_wait); },
            [](int pid) { return watchdog::read_footprint(pid); });
        if (action.kind == watchdog::WatchAction::none) continue;
        std::fputs(action.line.c_str(), stderr);
        std::fflush(stderr);
        if (action.kind == watchdog::WatchAction::kill) watchdog::kill_own_child(action.pid);
      }
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::_Exit(101);
  }
  thread.detach();
}

}  // namespace zorvi::shell
