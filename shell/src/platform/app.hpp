// platform: our stand-in for a webview application framework, on GTK3 and WebKitGTK.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_protocol.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/webview_window.hpp"

namespace zorvi::shell::platform {

enum class RunEvent { exit_requested, exit };

// The application and its main loop. Owns the web context (with the app
// protocol) and every window. SIGINT, SIGTERM and SIGHUP ask for exit 0, so
// the exit handlers still run and children are stopped.
class Application {
 public:
  // gtk_init must have run. Web data (local storage, cookies) and the cache
  // go under the given folders; empty means WebKit's defaults.
  explicit Application(AssetLookup app_assets, const std::string& data_dir = {}, const std::string& cache_dir = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  WebKitWebContext* web_context() const { return context_.get(); }
  Window& create_window(WindowOptions options, std::vector<PageScript> scripts, WindowHooks hooks,
                        CommandGate gate, CommandHandler handler);
  Window* window(const std::string& label) const;

  // Runs `setup` once inside the loop, then the loop until an exit request.
  // `on_event` sees "exit requested" (inside the loop) and "exit" (after it).
  // A throwing setup stops the program with "Failed to setup app: ...".
  // Returns the exit code.
  int run(std::function<void(Application&)> setup, std::function<void(Application&, RunEvent)> on_event);
  // Ends the loop with `code`; later requests are ignored.
  void request_exit(int code);
  // Called before "exit requested" (e.g. saving window state).
  void on_before_exit(std::function<void(Application&)> fn) { before_exit_.push_back(std::move(fn)); }

 private:
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::function<void(Application&)>> before_exit_;
  std::function<void(Application&, RunEvent)> on_event_;
  bool exiting_ = false;
  int exit_code_ = 0;
  std::vector<unsigned> signal_sources_;
};

}  // namespace zorvi::shell::platform
