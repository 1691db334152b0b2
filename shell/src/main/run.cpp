/*
 * Takes the program from launch to exit code. `run` builds the context, takes the single-instance
 * lock, opens the display and enters the event loop, which calls `setup_shell` to make the state
 * and the window and to start the update and the boot. Run events go to the exit handler, which
 * stops the children. After the loop the watchdog and the background work end, and a requested
 * restart replaces the process. The window's callbacks share ownership of the state but refer to
 * the application, which owns the window.
 */
#include "main/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "boot/boot_sequence.hpp"
#include "commands/dispatch_command.hpp"
#include "glass/window_glass.hpp"
#include "main/exit_handler.hpp"
#include "main/folders.hpp"
#include "navigation/navigation.hpp"
#include "page_scripts/page_scripts.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_state.hpp"
#include "settings/page_language.hpp"
#include "settings/settings_seed.hpp"
#include "state/shell_log.hpp"
#include "update/restart.hpp"
#include "update/update_flow.hpp"
#include "watchdog/web_content_watchdog.hpp"
#include "window/window_hooks.hpp"
#include "zorvi/app_context/app_context.hpp"
#include "zorvi/app_context/origin.hpp"

namespace zorvi::shell {
namespace {

using app_context::AppContext;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message, int code = 101) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers, so other threads and half-built objects are left
  // alone.
  std::_Exit(code);
}

// Builds the context on its own thread with an 8 MiB stack and joins it.
AppContext build_context_on_large_stack() {
  // Lives on this function's stack; the join below keeps it in place for as long as the thread
  // writes to it.
  struct Job {
    std::optional<AppContext> result;
    std::string error;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->result = app_context::build_app_context(app_context::framework_asset_table());
        } catch (const std::exception& e) {
          // An exception leaving the thread function would end the process, so its text is carried
          // back and reported after the join.
          j->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("generated application context failed during creation: " + job.error);
  return std::move(*job.result);
}

// The casts cut off any fraction, so 800.6 becomes 800. Limits and positions the template lacks
// are not assigned and keep the defaults of WindowOptions.
platform::WindowOptions window_options(const app_context::MainWindowTemplate& t) {
  platform::WindowOptions o;
  o.label = t.label;
  o.url = std::string(app_context::kAppOrigin) + "/" + t.page;
  o.title = t.title;
  o.width = static_cast<int>(t.width);
  o.height = static_cast<int>(t.height);
  o.min_width = static_cast<int>(t.min_width);
  o.min_height = static_cast<int>(t.min_height);
  if (t.max_width) o.max_width = static_cast<int>(*t.max_width);
  if (t.max_height) o.max_height = static_cast<int>(*t.max_height);
  if (t.x) o.x = static_cast<int>(*t.x);
  if (t.y) o.y = static_cast<int>(*t.y);
  o.center = t.center;
  o.visible = t.visible;
  o.resizable = t.resizable;
  o.decorations = t.decorations;
  o.focus = t.focus;
  o.maximized = t.maximized;
  o.fullscreen = t.fullscreen;
  o.transparent = t.transparent;
  return o;
}

void focus_main_window_on_relaunch(platform::Application& app) {
  platform::Window* window = app.window("main");
  // Until the boot shows the window it holds a page that is not ready; the
  // boot presents it, focused, when it is.
  if (!window || !window->is_visible()) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

// Runs once the application exists, and throws when there is no home folder. The order matters:
// the state comes before the hooks that share it, the hooks before the window that takes them, and
// the window before the glass, the watchdog and the boot, which act on it. The watchdog is filled
// in here but belongs to `run`, which ends it before the application.
std::shared_ptr<ShellState> setup_shell(platform::Application& app, const AppContext& context,
                                        std::optional<WebContentWatchdog>& watchdog,
                                        platform::SingleInstance* instance, const RunHooks& hooks) {
  auto home = home_folder();
  if (!home) throw std::runtime_error("no home folder");
  const auto data = data_folder(*home, context.bundle_id);
  // Made before the settings seed is read, because problems with the seed are logged through it.
  auto state = std::make_shared<ShellState>(*home, data / kShellLogName);

  const auto& tmpl = context.main_window;
  // Shared, so that both navigation hooks below work on the same value.
  auto last_allowed = std::make_shared<LastAllowedUrl>(std::string(app_context::kAppOriginUrl));
  // Made once per launch; only the origins that may receive the seed grow.
  const PageScriptSet page_scripts{context.version.text(), make_launch_nonce(), read_settings_seed(data, [&state](const std::string& problem) { append_shell_log(*state, problem); })};

  auto options = window_options(tmpl);
  const auto state_file = data / platform::kWindowStateFile;
  // A saved state changes the template's options, so it must be applied before the window is
  // created from them. Without one the template stands.
  if (auto saved = platform::load_window_state(state_file, tmpl.label)) platform::apply_window_state(options, *saved);

  platform::WindowHooks window_hooks;
  // The hooks find the window by label: it exists for as long as they run.
  const std::string label = tmpl.label;
  window_hooks.navigation_allowed = [state, last_allowed](const std::string& url) {
    return navigation_would_allow(*state, *last_allowed, url);
  };
  window_hooks.navigation = [state, last_allowed](const std::string& url) {
    return navigation_policy(*state, *last_allowed, url);
  };
  window_hooks.new_window = new_window_policy;
  window_hooks.download_destination = [&app, label](const platform::DownloadRequest& request) {
    auto* w = app.window(label);
    return save_download(w ? w->gtk_window() : nullptr, request);
  };
  window_hooks.download_finished = [](const std::string&, const std::optional<std::string>& path, bool ok) {
    reveal_download(path, ok);
  };
  window_hooks.page_load = [&app, label] {
    if (auto* w = app.window(label)) toggle_fullscreen_class(*w, w->is_fullscreen());
  };
  window_hooks.command_args_limit = command_args_limit;
  window_hooks.page_language = [data] { return page_language(data); };
  // The hook has its own copy of the script set, so version, nonce and seed stay those of this
  // launch, while the origins are worked out again on each call.
  window_hooks.page_scripts = [page_scripts, state] { return page_scripts.scripts(seed_origins(*state)); };
  window_hooks.event = [&app, label](platform::WindowEvent event) {
    auto* w = app.window(label);
    if (event == platform::WindowEvent::resized && w) toggle_fullscreen_class(*w, w->is_fullscreen());
    // Closing the window asks the whole application to exit, with code 0.
    if (event == platform::WindowEvent::close_requested) app.request_exit(0);
  };
  auto gate = [&context, state](const std::string& command, const std::string& label, const std::string& url) {
    // Both conditions must hold: a page from a previews origin is refused even a command that the
    // permissions allow.
    return context.permissions.allows(command, label, url) && !is_previews_origin(*state, url);
  };
  auto handler = [state, &app](platform::Invocation& call, platform::Responder& reply) {
    return dispatch_command(call, reply, state, app);
  };
  platform::Window* main = &app.create_window(options, page_scripts.scripts(seed_origins(*state)),
                                              std::move(window_hooks), gate, handler);

  // The window is looked up again and may be gone, in which case nothing is saved. A failed save
  // is only logged and does not hold up the exit.
  app.on_before_exit([state, state_file, label, decorations = tmpl.decorations](platform::Application& a) {
    auto* w = a.window(label);
    if (!w) return;
    if (auto error = platform::save_window_state(state_file, label, platform::capture_window_state(*w, decorations)))
      append_shell_log(*state, "could not save the window state: " + *error);
  });
  const auto glass = read_glass_settings(data);
  apply_window_glass(*main, *state, glass.enabled, glass.style);
  watchdog.emplace(*main, hooks.watchdog);
  auto updater = update::build_updater_settings(data);
  if (hooks.updater) hooks.updater(updater);
  // Stored before the background update starts, since that call is given nothing but the state.
  // The hook above has had its chance to change the settings by then.
  state->updater_settings = std::move(updater);
  start_background_update(state);
  start_boot_pass(*main, state);
  // Listening begins only now, when there is a window for a second launch to bring forward.
  if (instance) instance->listen([&app] { focus_main_window_on_relaunch(app); });
  if (hooks.after_setup) hooks.after_setup(*state);
  return state;
}

}  // namespace

int run(RunHooks hooks) {
  // Built before anything else and never freed: the window hooks refer to it.
  static const AppContext context = build_context_on_large_stack();

  // Declared before the application, so on a normal return it is destroyed after it and the lock
  // is held until the application is gone.
  std::optional<platform::SingleInstance> instance;
  std::string web_data, web_cache;
  // Without a home folder no lock is taken and the web paths stay empty; `setup_shell` then throws
  // for the same reason.
  if (auto home = home_folder()) {
    const auto data = data_folder(*home, context.bundle_id);
    // Called before the lock is acquired, so this process does not yet hold it here.
    run_newest_installed(data, context.version.text());
    instance = platform::SingleInstance::acquire(data);
    if (!instance) return 0;  // the running instance was woken
    web_data = (data / "webkit").string();
    web_cache = (cache_folder(*home, context.bundle_id) / "webkit").string();
  }

  // gtk_init_check reports failure where gtk_init would end the process, which leaves room for our
  // own message.
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while building Zorvi: cannot open the display");
  // An optional, so that a restart can destroy the application before `run` returns.
  std::optional<platform::Application> app;
  app.emplace([](const std::string& path) { return app_context::lookup_framework_asset(*context.framework_assets, path); },
              web_data, web_cache);
  // Made by setup; both end before the application does.
  std::shared_ptr<ShellState> state;
  std::optional<WebContentWatchdog> watchdog;
  const int code = app->run(
      [&](platform::Application& a) {
        // `state` is null until setup returns; the event callback passes that null on, and the
        // exit handler accepts it.
        state = setup_shell(a, context, watchdog, instance ? &*instance : nullptr, hooks);
      },
      [&state](platform::Application&, platform::RunEvent event) { handle_run_event(state.get(), event); });
  // It was given the window, which the application owns, so it goes first.
  watchdog.reset();
  // Setup made no state, so there is no background work to stop and no restart to carry out.
  if (!state) return code;
  // The exit handler has stopped the bridge and the daemon; background work ends here.
  state->runtime.stop();
  if (auto program = state->restart_program) {
    // The new program takes the instance lock and gets this launch's arguments.
    app.reset();
    // WebKit's own processes are children too: none may outlive the exec.
    end_children(std::chrono::seconds(3));
    instance.reset();
    // A successful exec does not return, so the lines from here on run only when it failed. The
    // state outlives the application and can still be used for the log, and the process then ends
    // with the event loop's code.
    const std::string reason = exec_program(*program);
    append_shell_log(*state, "cannot restart into " + program->string() + ": " + reason);
  }
  return code;
}

}  // namespace zorvi::shell
