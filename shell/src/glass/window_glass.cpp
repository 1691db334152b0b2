/*
 * Turns the stored glass choice into an effect on a window. The settings are read as two optional
 * strings; applying them clears the old effect, tries Liquid Glass, and falls back to vibrancy
 * when that reports an error. The posting function queues the same work for the main thread.
 */
#include "glass/window_glass.hpp"

#include "platform/json_store.hpp"
#include "platform/main_thread.hpp"
#include "settings/settings_keys.hpp"
#include "settings/settings_store.hpp"
#include "state/shell_log.hpp"

namespace zorvi::shell {

WindowGlassSettings read_glass_settings(const std::filesystem::path& data_folder) {
  WindowGlassSettings settings;
  try {
    auto store = open_settings_store(data_folder);
    const auto& entries = store.entries();
    // A value of another type, such as a JSON true, counts as unset and leaves the glass off.
    if (auto on = entries.find(kWindowGlassKey); on != entries.end() && on->is_string())
      settings.enabled = on->get_ref<const std::string&>() == "on";
    if (auto style = entries.find(kGlassStyleKey); style != entries.end() && style->is_string())
      settings.style = style->get<std::string>();
  } catch (const std::exception&) {
    // Returns a new value, not `settings`, so that a throw halfway through never yields a
    // half-read choice.
    return {};
  }
  return settings;
}

int liquid_glass_style(const std::optional<std::string>& style) {
  if (style == "clear") return 1;
  if (style == "regular") return 0;
  return 16;
}

void apply_window_glass(platform::Window& window, const ShellState& state, bool enabled,
                        const std::optional<std::string>& style) {
  // Clearing also makes the window opaque again. A clear window without an
  // effect behind it would show black here (no compositor draws through),
  // so the see-through part belongs to the effect itself.
  window.clear_glass_effects();
  if (!enabled) return;
  auto error = window.apply_liquid_glass(liquid_glass_style(style));
  if (!error) return;
  append_shell_log(state, "Liquid Glass unavailable (" + *error + "); using vibrancy");
  if (auto failed = window.apply_vibrancy()) append_shell_log(state, "Window vibrancy failed: " + *failed);
}

void post_apply_window_glass(platform::Window& window, std::shared_ptr<ShellState> state,
                             WindowGlassSettings settings) {
  // The task owns its state and settings but only refers to the window, which must still exist
  // when the task runs.
  platform::post_to_main([&window, state = std::move(state), settings = std::move(settings)] {
    apply_window_glass(window, *state, settings.enabled, settings.style);
  });
}

}  // namespace zorvi::shell
