/*
 * Draws the packed SVG through gdk-pixbuf once for each icon size and gives GTK the results as the
 * default for windows. A size that fails is reported on stderr and left out, so a missing SVG
 * loader does not stop the program.
 */
#include "platform/app_icon.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace zorvi::shell::platform {

GObjectPtr<GdkPixbuf> app_icon(int size) {
  const std::string_view svg = app_image("zorvi.svg");
  GError* error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", &error));
  if (loader) {
    // Must come before the first write, since the loader fixes the size while it reads the image.
    gdk_pixbuf_loader_set_size(loader.get(), size, size);
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(svg.data()), svg.size(), &error);
    // A loader must be closed even after a failed write. The error slot is passed only when still
    // empty, which keeps the write's own message.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
      return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(image)));
  }
  std::fprintf(stderr, "Could not draw the application icon: %s\n", error ? error->message : "no image");
  if (error) g_error_free(error);
  return {};
}

void use_app_icon() {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    if (auto icon = app_icon(size)) icons = g_list_append(icons, icon.release());
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace zorvi::shell::platform
