#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {

// An image of the application's, packed at build time; empty for another name.
std::string_view app_image(std::string_view file);

// The application's icon drawn at `size` pixels square; empty when the
// system cannot draw SVG.
GObjectPtr<GdkPixbuf> app_icon(int size);

// Gives every window of the process the application's icon, at the sizes
// window managers and task bars ask for.
void use_app_icon();

}  // namespace zorvi::shell::platform
