/*
 * Ties the web context, the windows and the GTK main loop into one lifetime. The constructor
 * prepares the context with its storage folders and the app protocol; run() then queues the setup,
 * blocks in gtk_main and cleans up after it. Signals and direct callers meet in request_exit(),
 * which runs the before-exit callbacks, hides the windows, reports the request and ends the loop.
 */
#include "platform/app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "platform/app_icon.hpp"

namespace zorvi::shell::platform {

Application::Application(AssetLookup app_assets, const std::string& data_dir, const std::string& cache_dir) {
  if (data_dir.empty()) {
    context_.reset(webkit_web_context_new());
  } else {
    // A null cache folder stands in a value position here, so it leaves that property unset and
    // does not end the argument list; the last nullptr does.
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr)));
    context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  }
  load_web_pid_extension(context_.get());
  use_app_icon();
  register_app_protocol(context_.get(), std::move(app_assets));
}

Application::~Application() {
  windows_.clear();
  // These sources carry a raw pointer to this object, so none may outlive it.
  for (unsigned id : signal_sources_) g_source_remove(id);
}

Window& Application::create_window(WindowOptions options, std::vector<PageScript> scripts, WindowHooks hooks,
                                   CommandGate gate, CommandHandler handler) {
  // Windows are held by pointer, so the returned reference stays good when the vector grows, until
  // windows_ is cleared.
  windows_.push_back(std::make_unique<Window>(context_.get(), std::move(options), std::move(scripts), std::move(hooks),
                                              std::move(gate), std::move(handler)));
  return *windows_.back();
}

Window* Application::window(const std::string& label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

int Application::run(std::function<void(Application&)> setup, std::function<void(Application&, RunEvent)> on_event) {
  on_event_ = std::move(on_event);
  // GLib calls this from the main loop and not in signal context, so GTK calls are allowed. The
  // source stays installed, and a second signal ends at the exiting_ check.
  auto on_signal = +[](gpointer data) -> gboolean {
    static_cast<Application*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
  };
  signal_sources_.push_back(g_unix_signal_add(SIGINT, on_signal, this));
  signal_sources_.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
  // A closed terminal or ended session stops the shell the same way.
  signal_sources_.push_back(g_unix_signal_add(SIGHUP, on_signal, this));

  struct SetupCall {
    Application* app;
    std::function<void(Application&)> setup;
  };
  auto* call = new SetupCall{this, std::move(setup)};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SetupCall*>(data);
        // An exception must not unwind through GLib's C frames. _Exit runs no destructors or exit
        // handlers.
        try {
          c->setup(*c->app);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
          std::fflush(stderr);
          std::_Exit(101);
        }
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<SetupCall*>(data); });

  gtk_main();
  // The windows still exist during this event and are destroyed right after it.
  if (on_event_) on_event_(*this, RunEvent::exit);
  windows_.clear();
  return exit_code_;
}

void Application::request_exit(int code) {
  if (exiting_) return;
  // Set before the callbacks run, so a callback that asks for exit again returns at once and the
  // first code wins: after request_exit(3), a SIGTERM leaves 3.
  exiting_ = true;
  exit_code_ = code;
  for (auto& fn : before_exit_) fn(*this);
  // The user sees the quit at once; stopping the children may take a while.
  for (auto& w : windows_) w->hide();
  // Hiding only queues requests to the display; without the flush they could wait until a slow
  // exit handler returns.
  gdk_display_flush(gdk_display_get_default());
  if (on_event_) on_event_(*this, RunEvent::exit_requested);
  gtk_main_quit();
}

}  // namespace zorvi::shell::platform
