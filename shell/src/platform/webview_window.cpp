/*
 * Wraps one webview in a GTK top-level window and turns GTK signals into calls on the owner's
 * hooks. The constructor builds from the inside out (content manager, webview, window) and hands
 * `this` to static callbacks as their data; the destructor cuts those links before it destroys the
 * widgets. Methods that maximize or go full screen only ask the window manager, and the flags
 * change when its state event comes back. Size and position for the unmaximized window are sampled
 * in an idle callback that configure events schedule.
 */
#include "platform/webview_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zorvi::shell::platform {

Window::Window(WebKitWebContext* context, WindowOptions options, std::vector<PageScript> scripts, WindowHooks hooks,
               CommandGate gate, CommandHandler handler)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      gate_(std::move(gate)),
      handler_(std::move(handler)),
      context_(context) {
  // Seeds the normal geometry from the options, so normal_size() and normal_position() have an
  // answer before the first configure event; an unset coordinate counts as 0.
  normal_ = {{options_.width, options_.height}, {options_.x.value_or(0), options_.y.value_or(0)}};
  content_.reset(webkit_user_content_manager_new());
  // The handler exists only in the script world that kRelayWorld names, and answers through a
  // reply object instead of a separate message back.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler, kRelayWorld);
  g_signal_connect(content_.get(), "script-message-with-reply-received::zorviInvoke", G_CALLBACK(on_message), this);

  // Has to come before the load at the end of this constructor, or the first page would start
  // without its scripts.
  set_page_scripts(scripts);

  // Both properties can be set only during construction, hence g_object_new with the context and
  // the content manager together.
  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                          content_.get(), nullptr));
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(webview_, "user-message-received", G_CALLBACK(on_user_message), this);
  web_process_ = std::make_unique<WebProcessWatch>(webview_, hooks_.page_language);
  downloads_ = std::make_unique<WindowDownloads>(context_, webview_, hooks_.download_destination,
                                                 hooks_.download_finished);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, options_.resizable);
  gtk_window_set_decorated(window_, options_.decorations);
  gtk_window_set_accept_focus(window_, options_.focus);
  // Each mask bit makes GTK read the matching pair of fields, so an omitted half needs a neutral
  // value: 0 for a minimum, G_MAXINT for a maximum. With only min_width = 400 the hints are a
  // 400x0 minimum and no maximum at all.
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
  // A position counts only when both coordinates are set; x alone falls through to centring, if
  // that was asked for.
  if (options_.x && options_.y) gtk_window_move(window_, *options_.x, *options_.y);
  else if (options_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (options_.maximized) gtk_window_maximize(window_);
  if (options_.fullscreen) gtk_window_fullscreen(window_);
  // apply_vibrancy() compares the window's visual with this one later and refuses when it was not
  // set here.
  if (options_.transparent) {
    // Only settable before the window is realized; opaque drawing is unchanged by it.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  }
  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
  layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // Packed at the end and expanding, which leaves the start of the box for the bar that
  // set_menu_bar() adds.
  gtk_box_pack_end(layout_, GTK_WIDGET(webview_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
  // The children are shown one by one while the window itself stays hidden until show(), so a
  // window created with `visible` off does not appear.
  gtk_widget_show(GTK_WIDGET(webview_));
  gtk_widget_show(GTK_WIDGET(layout_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);

  // Loading starts last, when the policy, load and message handlers are all connected and can see
  // the first navigation.
  if (!options_.url.empty()) webkit_web_view_load_uri(webview_, options_.url.c_str());
  if (options_.visible) show();
}

// Everything that holds a raw `this` is detached first and the widgets go last. Destroying the
// window can itself emit signals, which must not reach a half-destroyed object, and it takes the
// webview along, so the parts that use the webview are released before it.
Window::~Window() {
  // The idle callback would otherwise run with a dangling pointer.
  if (normal_idle_) g_source_remove(normal_idle_);
  // Pieces still being read on worker threads finish later; their completion sees the cancellation
  // and returns before it touches this window.
  g_cancellable_cancel(pulls_.get());
  downloads_.reset();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(webview_, this);
  web_process_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Presenting raises the window and asks for focus, so a window created with `focus` off is only
// made visible.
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
  // The fallback when the window is not realized yet or the display is not X11.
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


// Both arguments must be non-null. The old accelerator group leaves the window before accels_ lets
// go of it, and the new one gets a reference of its own, so the caller keeps theirs. The key
// handler is connected with the first bar and serves all later ones; a window that never gets a
// bar keeps GTK's usual key order.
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
  // Offers the key to the focused widget and its parents first; TRUE means one of them consumed
  // it, and no shortcut runs.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  // Accelerators and mnemonics, reached only for a key that the focused widget declined.
  if (gtk_window_activate_key(window, event)) return TRUE;
  // Never fall through to the default handler: it would hand the key to the
  // webview once more, which would send it to the page again.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

// Remembers the press for start_dragging(), which runs later, when the event itself is gone. The
// extra double- and triple-click events are skipped, and FALSE lets the webview handle the press
// as usual.
gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS) self->last_press_ = {event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

void Window::start_dragging() {
  // The button is 0 until the first press, and a later press of another button replaces the left
  // one: after left then right it holds 3, and no move starts.
  if (last_press_.button != 1) return;
  // The page asks asynchronously: when the button is already up again, a
  // move would only stick to the pointer until the next click.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Any missing link, such as a window not yet realized, leaves the pointer null and ends the
  // request quietly.
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;
  // Uses the stored press position and time rather than the current ones, so the move is anchored
  // where the user took hold of the window.
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
}

// The GtkSettings object belongs to the screen, not to this window, so a change reaches the other
// windows on it too.
void Window::set_theme(const std::optional<std::string>& theme) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  if (!settings) return;
  // The page's colour scheme follows this setting too: "follow the system"
  // has to give back the system's own value, not keep the last one set.
  if (!system_prefers_dark_) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    system_prefers_dark_ = dark;
  }
  // Any text other than "dark" selects the light variant; no value falls back to the setting
  // remembered above.
  const bool dark = theme ? *theme == "dark" : *system_prefers_dark_;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// Reverses apply_vibrancy(). The style provider stays installed, but its rules match only windows
// that carry the class removed here.
void Window::clear_glass_effects() {
  see_through_ = false;
  gtk_style_context_remove_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "zorvi-see-through");
  GdkRGBA white{1, 1, 1, 1};
  webkit_web_view_set_background_color(webview_, &white);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

std::optional<std::string> Window::apply_liquid_glass(int) { return "no glass material on this system"; }

// Both checks come before any change, so an error leaves the window looking as it did.
std::optional<std::string> Window::apply_vibrancy() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  // The visual matches only when the window was created with `transparent` on a screen that offers
  // an RGBA visual; the second test keeps two null values from passing as a match.
  if (gtk_widget_get_visual(widget) != gdk_screen_get_rgba_visual(screen) || !gdk_screen_get_rgba_visual(screen))
    return "the window has no alpha channel";
  if (!gdk_screen_is_composited(screen)) return "no compositing manager is running";
  // Installed once for the whole process, at the first successful check; after that a window opts
  // in through its style class alone.
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    // Only the page shows the desktop through; the menu bar keeps its own
    // background, or its text would sit on whatever is behind the window.
    gtk_css_provider_load_from_data(p,
                                    "window.zorvi-see-through { background-color: transparent; }\n"
                                    "window.zorvi-see-through menubar { background-color: @theme_bg_color; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  (void)provider;
  // Two layers need clearing: the class makes GTK's window background transparent, and the colour
  // below does the same for the webview's own. Either one left opaque would hide the desktop.
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "zorvi-see-through");
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(webview_, &clear);
  gtk_widget_queue_draw(widget);
  see_through_ = true;
  return std::nullopt;
}


gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (self->hooks_.event) self->hooks_.event(WindowEvent::close_requested);
  return TRUE;  // the owner decides; the window is never destroyed here
}

// Configure events report moves as well as size changes. Each one makes sure a geometry sample is
// pending, and a burst shares a single idle callback, but the owner hears `resized` only when the
// size differs: moving an 800x600 window by 10 pixels updates the stored position and reports
// nothing.
gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->normal_idle_) self->normal_idle_ = g_idle_add_full(G_PRIORITY_LOW, take_normal_geometry, self, nullptr);
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    if (self->hooks_.event) self->hooks_.event(WindowEvent::resized);
  }
  return FALSE;
}

gboolean Window::take_normal_geometry(gpointer data) {
  auto* self = static_cast<Window*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared: the next configure event can
  // then schedule another, and the destructor won't remove a stale one.
  self->normal_idle_ = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
  const auto special = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  // A maximized, full-screen or tiled window keeps the previous sample. An 800x600 window
  // maximized to 1920x1080 still answers 800x600 from normal_size().
  if (gdk && !(gdk_window_get_state(gdk) & special)) self->normal_ = {self->size(), self->position()};
  return G_SOURCE_REMOVE;
}

// The only place where the two flags change, so they follow what the window manager did rather
// than what was asked. Other state changes, such as minimizing, are not reported. One maximize can
// yield two `resized` events, one from here and one from on_configure().
gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  if ((event->changed_mask & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED)) && self->hooks_.event)
    self->hooks_.event(WindowEvent::resized);
  return FALSE;
}

// FALSE here and in on_focus_out() lets GTK go on with its own focus handling.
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
