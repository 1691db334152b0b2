#include "platform/main_thread.hpp"

#include <glib.h>

namespace zorvi::shell::platform {

// g_main_context_invoke would run the closure on the calling thread whenever
// it can acquire the context (e.g. before the loop runs), so a queued idle
// source is used off the main thread.
void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace zorvi::shell::platform
