#include <memory>

#include "commands/command_bodies.hpp"
#include "glass/window_glass.hpp"
#include "platform/main_thread.hpp"
#include "settings/setting_writer.hpp"
#include "settings/settings_store.hpp"
#include "state/shell_log.hpp"

namespace zorvi::shell::commands {

// Refusals and failures are silent for the page, but for a store that is
// full: the page learns that the setting was not kept. The store is read
// and written on the settings thread, never on the window's.
void persist_setting(CommandCall& call) {
  Arguments args(call);
  auto key = args.text("key");
  auto value = args.optional_text("value");
  if (!call.caller_trusted()) return call.reply.resolve(nullptr);

  post_settings_work([key = std::move(key), value = std::move(value), state = call.state, &app = call.app,
                      reply = std::make_shared<platform::Responder>(std::move(call.reply))] {
    const auto data = state->log_path.parent_path();
    const auto written =
        write_setting(data, key, value, [&state](const std::string& problem) { append_shell_log(*state, problem); });
    // Glass follows only what the store now holds, so the window never shows
    // a choice that the next launch would not.
    const bool glass_key = key == kWindowGlassKey || key == kGlassStyleKey;
    if (glass_key && (written == SettingWrite::stored || written == SettingWrite::removed)) {
      auto settings = read_glass_settings(data);
      if (key == kWindowGlassKey) settings.enabled = value == "on";
      else settings.style = value;
      platform::post_to_main([&app, state, settings = std::move(settings)]() mutable {
        if (auto* main = app.window("main")) post_apply_window_glass(*main, state, std::move(settings));
      });
    }
    if (written == SettingWrite::full) return reply->reject("Settings storage limit reached");
    reply->resolve(nullptr);
  });
}

}  // namespace zorvi::shell::commands
