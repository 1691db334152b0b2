#include "opener.hpp"

#include <gio/gio.h>

namespace zorvi::platform {

void launch_opener(const std::string& target, std::function<void(const std::string&)> on_error) {
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
  if (!child) {
    if (on_error) on_error(error->message);
    g_error_free(error);
    return;
  }
  auto* callback = new std::function<void(const std::string&)>(std::move(on_error));
  g_subprocess_wait_check_async(
      child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* cb = static_cast<std::function<void(const std::string&)>*>(data);
        GError* err = nullptr;
        if (!g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &err)) {
          if (*cb) (*cb)(err->message);
          g_error_free(err);
        }
        delete cb;
        g_object_unref(source);
      },
      callback);
}

}  // namespace zorvi::platform
