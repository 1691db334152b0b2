#include "platform/opener.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {
namespace {

using OpenerDone = std::function<void(std::optional<std::string> error)>;

// Runs the opener; `done` gets its outcome once it has exited.
void spawn_opener(const std::string& target, OpenerDone done) {
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
  if (!child) {
    std::string message = error->message;
    g_error_free(error);
    return done(std::move(message));
  }
  g_subprocess_wait_check_async(
      child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<OpenerDone> done(static_cast<OpenerDone*>(data));
        GObjectPtr<GObject> owned(source);  // the reference g_subprocess_newv gave
        GError* err = nullptr;
        if (g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &err)) return (*done)(std::nullopt);
        std::string message = err->message;
        g_error_free(err);
        (*done)(std::move(message));
      },
      new OpenerDone(std::move(done)));
}

}  // namespace

void launch_opener(const std::string& target, std::function<void(const std::string&)> on_error) {
  spawn_opener(target, [on_error = std::move(on_error)](std::optional<std::string> error) {
    if (error && on_error) on_error(*error);
  });
}

namespace {

// Some openers stay in the foreground for as long as the program they
// started; one still running after this has started it.
constexpr guint kOpenerRunningMs = 5000;

// Opens `item`'s folder with the opener. `done` gets the opener's failure,
// or nothing once it succeeded or is still running after kOpenerRunningMs.
void open_folder(const std::string& item, RevealDone done) {
  auto folder = std::filesystem::path(item).parent_path();
  if (folder.empty()) folder = "/";
  struct Wait {
    RevealDone done;
    guint timer = 0;
    std::string item;
  };
  auto wait = std::make_shared<Wait>(Wait{std::move(done), 0, item});
  wait->timer = g_timeout_add(
      kOpenerRunningMs,
      [](gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->timer = 0;
        std::exchange(w->done, nullptr)(std::nullopt);
        return G_SOURCE_REMOVE;
      },
      wait.get());
  spawn_opener(folder.string(), [wait](std::optional<std::string> error) {
    if (wait->timer) g_source_remove(std::exchange(wait->timer, 0));
    if (wait->done) return std::exchange(wait->done, nullptr)(std::move(error));
    if (error) std::fprintf(stderr, "Could not reveal %s: %s\n", wait->item.c_str(), error->c_str());
  });
}

// Asks the file manager to show `item` selected, else opens its folder.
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

}  // namespace

void Revealer::reveal(const std::string& item, RevealDone done) {
  for (auto& request : queue_) {
    if (request.item != item) continue;
    request.waiting.push_back(std::move(done));
    return;
  }
  queue_.push_back(Request{item, {}});
  queue_.back().waiting.push_back(std::move(done));
  if (queue_.size() == 1) start_front();
}

void Revealer::start_front() {
  reveal_item(queue_.front().item, [weak = weak_from_this()](std::optional<std::string> error) {
    if (auto self = weak.lock()) self->finish_front(std::move(error));
  });
}

void Revealer::finish_front(std::optional<std::string> error) {
  Request done = std::move(queue_.front());
  queue_.pop_front();
  // The next one starts first: an answer may ask for another reveal.
  if (!queue_.empty()) start_front();
  for (auto& answer : done.waiting) answer(error);
}

}  // namespace zorvi::shell::platform
