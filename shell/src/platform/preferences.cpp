/*
 * Reads one GTK setting and returns it as a string; g_object_get hands over an allocated copy,
 * which value owns while it is copied out.
 */
#include "platform/preferences.hpp"

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {

std::optional<std::string> titlebar_double_click_preference() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::nullopt;
  gchar* raw = nullptr;
  g_object_get(settings, "gtk-titlebar-double-click", &raw, nullptr);
  GCharPtr value(raw);
  if (!value) return std::nullopt;
  return std::string(value.get());
}

}  // namespace zorvi::shell::platform
