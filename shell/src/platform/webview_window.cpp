#include "platform/webview_window.hpp"

#include <algorithm>
#include <random>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/gobject_ptr.hpp"
#include "platform/main_thread.hpp"
#include "platform/strict_json.hpp"

namespace zorvi::shell::platform {
namespace {

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

bool is_http_target(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https";
}

}  // namespace

Window::Window(WebKitWebContext* context, WindowOptions options, std::vector<PageScript> scripts, WindowHooks hooks,
               CommandGate gate, CommandHandler handler)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      gate_(std::move(gate)),
      handler_(std::move(handler)),
      context_(context) {
  content_.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler, kRelayWorld);
  g_signal_connect(content_.get(), "script-message-with-reply-received::zorviInvoke", G_CALLBACK(on_message), this);

  set_page_scripts(scripts);

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                          content_.get(), nullptr));
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(on_load_failed), this);
  web_process_ = std::make_unique<WebProcessWatch>(webview_);
  download_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, options_.resizable);
  gtk_window_set_decorated(window_, options_.decorations);
  gtk_window_set_accept_focus(window_, options_.focus);
  if (options_.min_width || options_.min_height || options_.max_width || options_.max_height) {
    GdkGeometry geometry{};
    int mask = 0;
    if (options_.min_width || options_.min_height) {
      geometry.min_width = options_.min_width.value_or(0);
      geometry.min_height = options_.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (options_.max_width || options_.max_height) {
      geometry.max_width = options_.max_width.value_or(G_MAXINT);
      geometry.max_height = options_.max_height.value_or(G_MAXINT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GdkWindowHints(mask));
  }
  if (options_.x && options_.y) gtk_window_move(window_, *options_.x, *options_.y);
  else if (options_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (options_.maximized) gtk_window_maximize(window_);
  if (options_.fullscreen) gtk_window_fullscreen(window_);
  if (options_.transparent) {
    // Only settable before the window is realized; opaque drawing is unchanged by it.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  }
  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
  layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(layout_, GTK_WIDGET(webview_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
  gtk_widget_show(GTK_WIDGET(webview_));
  gtk_widget_show(GTK_WIDGET(layout_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);

  if (!options_.url.empty()) webkit_web_view_load_uri(webview_, options_.url.c_str());
  if (options_.visible) show();
}

void Window::set_page_scripts(const std::vector<PageScript>& scripts) {
  webkit_user_content_manager_remove_all_scripts(content_.get());
  auto add_script = [&](const std::string& source, bool all_frames, const char* world) {
    const auto frames = all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    WebKitUserScript* s =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content_.get(), s);
    webkit_user_script_unref(s);
  };
  add_script(page_api_script(), false, nullptr);
  add_script(relay_script(), false, kRelayWorld);
  for (const auto& script : scripts) add_script(script.source, script.all_frames, nullptr);
}

Window::~Window() {
  g_cancellable_cancel(pulls_.get());
  if (download_handler_) g_signal_handler_disconnect(context_, download_handler_);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  // Downloads may outlive the window; their handlers must not reach it.
  for (const auto& download : downloads_) g_signal_handlers_disconnect_by_data(download.get(), this);
  g_signal_handlers_disconnect_by_data(webview_, this);
  web_process_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::navigate(const std::string& url) {
  if (hooks_.page_scripts) set_page_scripts(hooks_.page_scripts());
  webkit_web_view_load_uri(webview_, url.c_str());
}
void Window::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  if (options_.focus) gtk_window_present(window_);
}
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::minimize() { gtk_window_iconify(window_); }
void Window::set_focus() {
  // A real timestamp lets the window manager grant focus to a background app.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  guint32 when = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  if (gdk && GDK_IS_X11_WINDOW(gdk)) when = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(window_, when);
}
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
std::string Window::url() const {
  const char* uri = webkit_web_view_get_uri(webview_);
  return uri ? uri : "";
}
std::pair<int, int> Window::size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}
std::pair<int, int> Window::position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}
void Window::resize(int width, int height) { gtk_window_resize(window_, width, height); }
void Window::move(int x, int y) { gtk_window_move(window_, x, y); }
void Window::set_maximized(bool on) { on ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_); }
void Window::set_fullscreen(bool on) { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); }

void Window::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool Window::has_listener(const std::string& event) const {
  for (const auto& [name, id] : listeners_)
    if (name == event) return true;
  return false;
}

void Window::emit_when_listening(std::string event, nlohmann::json payload, std::chrono::milliseconds delay,
                                 std::chrono::milliseconds give_up) {
  pending_events_.add(std::move(event), std::move(payload), delay, give_up);
}

void Window::emit(const std::string& event, const nlohmann::json& payload) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& [name, id] : listeners_)
    if (name == event) ids.push_back(id);
  if (ids.empty()) return;
  eval("window.__ZORVI__&&window.__ZORVI__.event.__dispatch(" + ids.dump() + "," + nlohmann::json(event).dump() +
       "," + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
}

void Window::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accels) {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (accels_) gtk_window_remove_accel_group(window_, accels_.get());
  menu_bar_ = bar;
  accels_.reset(GTK_ACCEL_GROUP(g_object_ref(accels)));
  gtk_box_pack_start(layout_, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_window_add_accel_group(window_, accels_.get());
  if (!key_handler_) key_handler_ = g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
}

// GTK would try shortcuts before the focused widget. The webview answers a
// key at once and, when the page leaves it alone, sends the same event
// through the window again; shortcuts get it only then, so copy in a text
// field or Ctrl+C in a terminal stays with the page.
gboolean Window::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // Never fall through to the default handler: it would hand the key to the
  // webview once more, which would send it to the page again.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      std::string url = request_uri(webkit_response_policy_decision_get_request(response));
      if (is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // Answers the page cannot show become downloads.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  std::string url = request_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (self->hooks_.new_window && webkit_navigation_action_is_user_gesture(action)) self->hooks_.new_window(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// Only the top frame's loads report here. A target that never answered (no
// network, a bad certificate) is judged now, so a refused link still opens
// outside.
gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  std::string url = failing_uri ? failing_uri : "";
  if (is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) return TRUE;
  return FALSE;
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->listeners_.clear();
    self->sources_.clear();
  }
  if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && self->hooks_.page_load)
    self->hooks_.page_load();
}

namespace {

std::optional<std::string> string_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (member && jsc_value_is_string(member)) {
    GCharPtr chars(jsc_value_to_string(member));
    if (chars) text = chars.get();
  }
  if (member) g_object_unref(member);
  return text;
}

}  // namespace

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Window*>(data);
  Responder responder(reply, jsc_value_get_context(value),
                      [self](std::shared_ptr<ByteSource> source) { return self->keep_source(std::move(source)); });
  if (auto token = string_member(value, "pull")) self->answer_pull(*token, value, responder);
  else self->handle_call(value, responder);
  return TRUE;
}

std::string Window::keep_source(std::shared_ptr<ByteSource> source) {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) token += std::to_string(random()) + "-";
  sources_[token] = std::move(source);
  return token;
}

namespace {

// One piece being read for the relay; the window's token and reply travel along.
struct PieceJob {
  std::shared_ptr<ByteSource> source;
  std::uint64_t at = 0;
  std::string token;
  std::shared_ptr<Responder> reply;
  std::string text, error;
  bool last = true;
};

void read_piece(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<PieceJob*>(data);
  try {
    const auto bytes = job->source->read(job->at, kBytePieceSize);
    job->last = job->at + bytes.size() >= job->source->size();
    GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
    job->text = std::string("{\"b\":\"") + encoded.get() + "\"}";
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  g_task_return_boolean(task, TRUE);
}

}  // namespace

// One piece of a byte answer, read and encoded on a GLib worker thread; the
// main thread only hands the finished text over. A window that goes cancels
// its pieces, and then none of them reaches it.
void Window::answer_pull(const std::string& token, JSCValue* message, Responder& responder) {
  const auto found = sources_.find(token);
  GObjectPtr<JSCValue> offset_value(jsc_value_is_object(message) ? jsc_value_object_get_property(message, "offset")
                                                                 : nullptr);
  const double offset =
      offset_value && jsc_value_is_number(offset_value.get()) ? jsc_value_to_double(offset_value.get()) : -1;
  if (found == sources_.end() || !(offset >= 0)) return responder.reject("no such answer");
  auto* job = new PieceJob{found->second, static_cast<std::uint64_t>(offset), token,
                           std::make_shared<Responder>(std::move(responder)), {}, {}, true};
  GTask* task = g_task_new(nullptr, pulls_.get(), [](GObject*, GAsyncResult* result, gpointer data) {
    GTask* done = G_TASK(result);
    GError* cancelled = nullptr;
    const bool read = g_task_propagate_boolean(done, &cancelled);
    if (cancelled) g_error_free(cancelled);
    if (!read) return;
    auto* self = static_cast<Window*>(data);
    auto* piece = static_cast<PieceJob*>(g_task_get_task_data(done));
    if (piece->last || !piece->error.empty()) self->sources_.erase(piece->token);
    if (!piece->error.empty()) return piece->reply->reject(piece->error);
    if (piece->last)
      if (auto invalid = piece->source->still_valid()) return piece->reply->reject(*invalid);
    piece->reply->resolve_encoded_json(std::move(piece->text));
  }, this);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<PieceJob*>(data); });
  g_task_run_in_thread(task, read_piece);
  g_object_unref(task);
}


// The command and the caller decide first; the arguments, bounded, are
// read and parsed only for a call the gate lets through.
void Window::handle_call(JSCValue* message, Responder& responder) {
  Invocation call;
  call.window = this;
  auto command = string_member(message, "cmd");
  auto caller = string_member(message, "url");
  if (!command || !caller) return responder.reject("invalid command message");
  call.command = std::move(*command);
  call.caller_url = std::move(*caller);
  if (!gate_ || !gate_(call.command, options_.label, call.caller_url))
    return responder.reject(not_allowed_message(call.command));

  auto args_text = string_member(message, "args");
  if (!args_text) return responder.reject("invalid command message");
  std::size_t limit = kMaxCommandArgsBytes;
  if (hooks_.command_args_limit) limit = std::min(limit, hooks_.command_args_limit(call.command));
  if (args_text->size() > limit) return responder.reject(kCommandTooLarge);
  try {
    call.args = parse_json_strict(*args_text);
  } catch (const DuplicateMember& e) {
    return responder.reject("invalid args " + (e.top_key.empty() ? std::string() : "`" + e.top_key + "` ") +
                            "for command `" + call.command + "`: " + e.what());
  } catch (const std::exception&) {
    return responder.reject("invalid command message");
  }
  args_text.reset();
  if (!call.args.is_object())
    return responder.reject("invalid args for command " + call.command + ": expected an object");
  if (handle_event_command(call, responder)) return;
  if (handle_window_command(call, responder)) return;
  if (handler_ && handler_(call, responder)) return;
  responder.reject("Command " + call.command + " not found");
}

bool Window::handle_event_command(Invocation& call, Responder& responder) {
  const bool listen = call.command == "plugin:event|listen";
  if (!listen && call.command != "plugin:event|unlisten") return false;
  const auto& event = call.args.find("event");
  const auto& id = call.args.find("handler");
  if (event == call.args.end() || !event->is_string() || id == call.args.end() || !id->is_number_integer()) {
    responder.reject("invalid args for command " + call.command);
    return true;
  }
  std::pair<std::string, long long> entry{event->get<std::string>(), id->get<long long>()};
  std::erase(listeners_, entry);
  if (listen) listeners_.push_back(entry);
  responder.resolve(nullptr);
  if (listen) pending_events_.listening(entry.first);
  return true;
}

bool Window::handle_window_command(Invocation& call, Responder& responder) {
  if (call.command == "plugin:window|start_dragging") {
    start_dragging();
    responder.resolve(nullptr);
    return true;
  }
  if (call.command != "plugin:window|set_theme") return false;
  auto value = call.args.find("value");
  if (value != call.args.end() && !value->is_null() && !value->is_string()) {
    responder.reject("invalid args `value` for command `set_theme`: expected a string or null");
    return true;
  }
  std::optional<std::string> theme;
  if (value != call.args.end() && value->is_string()) theme = value->get<std::string>();
  set_theme(theme);
  responder.resolve(nullptr);
  return true;
}

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS) self->last_press_ = {event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

void Window::start_dragging() {
  if (last_press_.button != 1) return;
  // The page asks asynchronously: when the button is already up again, a
  // move would only stick to the pointer until the next click.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
}

void Window::set_theme(const std::optional<std::string>& theme) {
  if (GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_)))
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == "dark" ? TRUE : FALSE, nullptr);
}

void Window::clear_glass_effects() {
  see_through_ = false;
  gtk_style_context_remove_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "zorvi-see-through");
  GdkRGBA white{1, 1, 1, 1};
  webkit_web_view_set_background_color(webview_, &white);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

std::optional<std::string> Window::apply_liquid_glass(int) { return "no glass material on this system"; }

std::optional<std::string> Window::apply_vibrancy() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (gtk_widget_get_visual(widget) != gdk_screen_get_rgba_visual(screen) || !gdk_screen_get_rgba_visual(screen))
    return "the window has no alpha channel";
  if (!gdk_screen_is_composited(screen)) return "no compositing manager is running";
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, "window.zorvi-see-through { background-color: transparent; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  (void)provider;
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "zorvi-see-through");
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(webview_, &clear);
  gtk_widget_queue_draw(widget);
  see_through_ = true;
  return std::nullopt;
}

void Window::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (webkit_download_get_web_view(download) != self->webview_) return;
  self->downloads_.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK((+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
                     auto* self = static_cast<Window*>(data);
                     DownloadRequest request{request_uri(webkit_download_get_request(d)), suggested ? suggested : ""};
                     std::optional<std::string> path;
                     if (self->hooks_.download_destination) path = self->hooks_.download_destination(request);
                     if (!path) {
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
                     if (!uri) {
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     webkit_download_set_allow_overwrite(d, TRUE);
                     webkit_download_set_destination(d, uri.get());
                     return TRUE;
                   })),
                   self);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     report_download(d, true, static_cast<Window*>(data));
                   }),
                   self);
  g_signal_connect(download, "failed", G_CALLBACK((+[](WebKitDownload* d, GError*, gpointer data) {
                     report_download(d, false, static_cast<Window*>(data));
                   })),
                   self);
}

// A failed download emits "failed" and then "finished"; only the first counts.
void Window::report_download(WebKitDownload* d, bool ok, Window* self) {
  if (g_object_get_data(G_OBJECT(d), "zorvi-reported")) return;
  g_object_set_data(G_OBJECT(d), "zorvi-reported", GINT_TO_POINTER(1));
  // Dropped from the list only on return: `d` stays alive until then.
  GObjectPtr<WebKitDownload> done;
  auto at = std::ranges::find_if(self->downloads_, [d](const auto& held) { return held.get() == d; });
  if (at != self->downloads_.end()) {
    g_signal_handlers_disconnect_by_data(d, self);
    done = std::move(*at);
    self->downloads_.erase(at);
  }
  std::optional<std::string> path;
  if (const char* dest = webkit_download_get_destination(d)) {
    GCharPtr file(g_filename_from_uri(dest, nullptr, nullptr));
    if (file) path = file.get();
  }
  if (self->hooks_.download_finished)
    self->hooks_.download_finished(request_uri(webkit_download_get_request(d)), path, ok);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (self->hooks_.event) self->hooks_.event(WindowEvent::close_requested);
  return TRUE;  // the owner decides; the window is never destroyed here
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    if (self->hooks_.event) self->hooks_.event(WindowEvent::resized);
  }
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  if ((event->changed_mask & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED)) && self->hooks_.event)
    self->hooks_.event(WindowEvent::resized);
  return FALSE;
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (self->hooks_.event) self->hooks_.event(WindowEvent::focused);
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (self->hooks_.event) self->hooks_.event(WindowEvent::unfocused);
  return FALSE;
}

}  // namespace zorvi::shell::platform
