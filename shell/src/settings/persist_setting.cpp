#include "commands/command_bodies.hpp"
#include "glass/window_glass.hpp"
#include "settings/setting_writer.hpp"

namespace zorvi::shell::commands {

// Never an error for the page: refusals and failures are silent.
void persist_setting(CommandCall& call) {
  Arguments args(call);
  const auto key = args.text("key");
  const auto value = args.optional_text("value");
  if (!call.caller_trusted()) return call.reply.resolve(nullptr);

  const auto data = call.data_folder();
  const auto written = write_setting(data, key, value);
  // Glass follows only what the store now holds, so the window never shows
  // a choice that the next launch would not.
  const bool glass_key = key == kWindowGlassKey || key == kGlassStyleKey;
  if (glass_key && (written == SettingWrite::stored || written == SettingWrite::removed)) {
    if (auto* main = call.app.window("main")) {
      auto settings = read_glass_settings(data);
      if (key == kWindowGlassKey) settings.enabled = value == "on";
      else settings.style = value;
      post_apply_window_glass(*main, call.state, std::move(settings));
    }
  }
  call.reply.resolve(nullptr);
}

}  // namespace zorvi::shell::commands
