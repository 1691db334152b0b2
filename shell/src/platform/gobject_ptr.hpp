/*
 * Lets std::unique_ptr release GLib memory: object references through g_object_unref, plain
 * allocations such as strings through g_free.
 */
#pragma once
#include <glib-object.h>

#include <memory>

namespace zorvi::shell::platform {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    // g_object_unref rejects null, g_free accepts it.
    if (p) g_object_unref(p);
  }
};
// Owns one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace zorvi::shell::platform
