#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_channel.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/pending_events.hpp"
#include "platform/web_process.hpp"
#include "platform/window_downloads.hpp"

namespace zorvi::shell::platform {

struct WindowOptions {
  std::string label;
  std::string url;  // first page
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;  // give the window an alpha channel, for glass
};

enum class WindowEvent { resized, close_requested, focused, unfocused };

struct PageScript {
  std::string source;
  bool all_frames = false;
};

// Hooks the owner installs; every one runs on the main thread.
struct WindowHooks {
  // Navigation of the top frame; false refuses it. Frames load what they
  // navigate to. Which frame an http(s) load is for is known only in the
  // web process: with navigation_allowed set, a refused top load is stopped
  // there before its request leaves and judged then; otherwise when its
  // answer arrives (or its load fails). Any other target is judged before
  // it loads, in every frame.
  std::function<bool(const std::string& url)> navigation;
  // The same answer, without acting on it: asked before an http(s) request
  // leaves, so the web process can stop a refused top-frame load there.
  std::function<bool(const std::string& url)> navigation_allowed;
  // Request for a new window after a click or key press; always refused, the
  // hook only learns the URL. Requests no user asked for are dropped.
  std::function<void(const std::string& url)> new_window;
  // Destination for a download, or nothing to cancel it.
  std::function<std::optional<std::string>(const DownloadRequest&)> download_destination;
  std::function<void(const std::string& url, const std::optional<std::string>& path, bool ok)> download_finished;
  // Load started or finished.
  std::function<void()> page_load;
  std::function<void(WindowEvent)> event;
  // Page scripts for the pages that navigate() loads from now on; asked
  // before each navigate(), so they can follow what the owner learnt since.
  std::function<std::vector<PageScript>()> page_scripts;
  // Language code of the pages the window shows on its own (a page whose
  // content process keeps ending); English when unset.
  std::function<std::string()> page_language;
  // Largest arguments text (bytes) a command takes; more is refused before
  // it is parsed. Unset: kMaxCommandArgsBytes for every command.
  std::function<std::size_t(const std::string& command)> command_args_limit;
};


// A top-level window holding one webview. Lives on the main thread. Its
// parts: webview_window.cpp (the GTK window), window_navigation.cpp (what
// loads), window_messages.cpp (page <-> shell), WindowDownloads.
class Window {
 public:
  Window(WebKitWebContext* context, WindowOptions options, std::vector<PageScript> scripts, WindowHooks hooks,
         CommandGate gate, CommandHandler handler);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return options_.label; }
  void navigate(const std::string& url);
  void show();
  void hide();
  void unminimize();
  void minimize();
  void set_focus();
  bool is_fullscreen() const { return fullscreen_; }
  bool is_maximized() const { return maximized_; }
  bool is_visible() const;
  std::string url() const;
  std::pair<int, int> size() const;
  std::pair<int, int> position() const;
  // Size and position the window has when neither maximized nor full
  // screen: what unmaximizing gives back.
  std::pair<int, int> normal_size() const { return normal_.size; }
  std::pair<int, int> normal_position() const { return normal_.position; }
  void resize(int width, int height);
  void move(int x, int y);
  void set_maximized(bool on);
  void set_fullscreen(bool on);
  // Replaces the page scripts; pages loaded from now on get them.
  void set_page_scripts(const std::vector<PageScript>& scripts);

  // Window glass. Liquid glass does not exist here and always answers its
  // error; "vibrancy" makes the window see-through, which needs an alpha
  // channel and a running compositor. Errors come back as text.
  void clear_glass_effects();
  std::optional<std::string> apply_liquid_glass(int style);
  std::optional<std::string> apply_vibrancy();
  bool see_through() const { return see_through_; }

  // Starts a window-manager move from the last left-button press in the
  // webview, when that button is still held.
  void start_dragging();
  // "dark" or "light" asks GTK for that theme variant; nothing follows the system again.
  void set_theme(const std::optional<std::string>& theme);

  // Runs a script in the page's own world of the top frame; the result is ignored.
  void eval(const std::string& script);
  // Delivers an event to this page's listeners of `event`.
  void emit(const std::string& event, const nlohmann::json& payload);
  // Whether the current page listens to `event`.
  bool has_listener(const std::string& event) const;
  // Delivers `event` once: after `delay`, as soon as the page listens to it,
  // or at `give_up` (counted from now) regardless.
  void emit_when_listening(std::string event, nlohmann::json payload, std::chrono::milliseconds delay,
                           std::chrono::milliseconds give_up);
  // Puts `bar` above the page with its shortcuts, replacing any earlier bar.
  // From then on the page sees every key first; shortcuts act only on keys
  // the page leaves alone.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accels);
  GtkWidget* menu_bar() const { return menu_bar_; }

  // The web process serving the current page, as its extension reported it.
  std::optional<int> web_process_pid() const { return web_process_->pid(); }
  // The shell itself is about to end web process `pid` (nothing: it did not):
  // its end reloads the page without counting against the reload budget.
  void recycling_web_process(std::optional<int> pid) { web_process_->recycling(pid); }

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);

  void handle_call(JSCValue* message, Responder& responder);
  void answer_pull(const std::string& token, JSCValue* message, Responder& responder);
  std::string keep_source(std::shared_ptr<ByteSource> source);
  bool handle_event_command(Invocation& call, Responder& responder);
  bool handle_window_command(Invocation& call, Responder& responder);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);

  WindowOptions options_;
  WindowHooks hooks_;
  CommandGate gate_;
  CommandHandler handler_;
  WebKitWebContext* context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  GtkBox* layout_ = nullptr;  // menu bar above the webview
  GtkWidget* menu_bar_ = nullptr;
  GObjectPtr<GtkAccelGroup> accels_;
  gulong key_handler_ = 0;
  std::unique_ptr<WebProcessWatch> web_process_;
  std::unique_ptr<WindowDownloads> downloads_;
  bool fullscreen_ = false, maximized_ = false;
  bool see_through_ = false;
  // gtk-application-prefer-dark-theme before the first set_theme.
  std::optional<bool> system_prefers_dark_;
  // The last button press in the webview, for window moves.
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
  int last_width_ = 0, last_height_ = 0;
  struct Geometry {
    std::pair<int, int> size, position;
  } normal_;
  // Taken once the events before it are handled: a window manager may
  // report the maximized size before it says the window is maximized.
  guint normal_idle_ = 0;
  static gboolean take_normal_geometry(gpointer);
  // Event listeners of the current page: (event, listener id). Cleared when
  // a new page commits, so an old page's listeners never receive events.
  std::vector<std::pair<std::string, long long>> listeners_;
  // Byte answers the relay is still pulling, by their random token; a new
  // page drops them.
  std::map<std::string, std::shared_ptr<ByteSource>> sources_;
  // Cancels the pieces still being read when the window goes.
  GObjectPtr<GCancellable> pulls_{g_cancellable_new()};
  PendingEvents pending_events_{
      [this](const std::string& event, const nlohmann::json& payload) { emit(event, payload); },
      [this](const std::string& event) { return has_listener(event); }};
};

}  // namespace zorvi::shell::platform
