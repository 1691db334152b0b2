#include "platform/opener.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {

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
        GObjectPtr<GObject> owned(source);  // the reference g_subprocess_newv gave
      },
      callback);
}

}  // namespace zorvi::shell::platform

namespace zorvi::shell::platform {
namespace {

using RevealDone = std::function<void(std::optional<std::string>)>;

void open_folder(const std::string& item, RevealDone done) {
  auto folder = std::filesystem::path(item).parent_path();
  if (folder.empty()) folder = "/";
  launch_opener(folder.string(), [item](const std::string& error) {
    std::fprintf(stderr, "Could not reveal %s: %s\n", item.c_str(), error.c_str());
  });
  done(std::nullopt);
}

}  // namespace

void reveal_item(const std::string& item, RevealDone done) {
  // Without a session bus address GIO would try to launch a bus of its own,
  // which would outlive us.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  GCharPtr uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
  if (!address || !*address || !uri) return open_folder(item, std::move(done));
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_error_free(error);
    return open_folder(item, std::move(done));
  }
  const gchar* uris[] = {uri.get(), nullptr};
  struct Pending {
    std::string item;
    RevealDone done;
  };
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* err = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        if (answer) {
          g_variant_unref(answer);
          pending->done(std::nullopt);
          return;
        }
        g_error_free(err);
        open_folder(pending->item, std::move(pending->done));
      },
      new Pending{item, std::move(done)});
}

}  // namespace zorvi::shell::platform
