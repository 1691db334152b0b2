/*
 * Builds GTK menu widgets from a menu model and carries out what the user picks. install_menu_bar
 * walks the menus, and render_item turns each entry into a widget, giving those that can be chosen
 * a heap context and, where there is one, a shortcut. Activation then leads through on_activate to
 * perform, which passes the choice to the caller's handlers, to the web view as an editing
 * command, or to the window. The contexts share one copy of the handlers and of the model, which
 * therefore outlive the install call.
 */
#include "platform/menu_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "platform/accelerator.hpp"
#include "platform/app_icon.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/webview_window.hpp"

namespace zorvi::shell::platform {
namespace {

// Widest a menu title shows, in characters.
constexpr int kMenuTitleChars = 24;

// What one item's "activate" needs; owned by the item.
struct ItemContext {
  // Not owned: the window has to outlive the items that point to it.
  Window* window;
  std::shared_ptr<const MenuHandlers> handlers;
  std::shared_ptr<const MenuBar> bar;
  // A copy, so the item does not depend on the caller's model staying alive.
  MenuItem item;
};

// Null tells perform that the action is no edit of the page, so it goes on to the window actions.
const char* editing_command(StandardAction action) {
  switch (action) {
    case StandardAction::undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardAction::redo: return WEBKIT_EDITING_COMMAND_REDO;
    case StandardAction::cut: return WEBKIT_EDITING_COMMAND_CUT;
    case StandardAction::copy: return WEBKIT_EDITING_COMMAND_COPY;
    case StandardAction::paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardAction::select_all: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// The desktop's usual shortcuts for standard items.
const char* standard_shortcut(StandardAction action) {
  switch (action) {
    case StandardAction::quit: return "<Control>q";
    case StandardAction::undo: return "<Control>z";
    case StandardAction::redo: return "<Control><Shift>z";
    case StandardAction::cut: return "<Control>x";
    case StandardAction::copy: return "<Control>c";
    case StandardAction::paste: return "<Control>v";
    case StandardAction::select_all: return "<Control>a";
    case StandardAction::fullscreen: return "F11";
    default: return nullptr;
  }
}

void perform(const ItemContext& c) {
  Window& w = *c.window;
  // Plain items have to be handled first: plain_item fills their action with about, so reading it
  // here would open the About dialog.
  if (c.item.kind == MenuItem::Kind::plain) {
    if (c.handlers->on_item) c.handlers->on_item(c.item.id);
    return;
  }
  if (const char* command = editing_command(c.item.action)) {
    webkit_web_view_execute_editing_command(w.webview(), command);
    return;
  }
  switch (c.item.action) {
    case StandardAction::about:
      gtk_show_about_dialog(w.gtk_window(), "program-name", c.bar->app_name.c_str(), "version",
                            c.bar->app_version.c_str(), "logo", app_icon(128).get(), nullptr);
      break;
    // Both actions iconify the window; hide does not withdraw it.
    case StandardAction::hide:
    case StandardAction::minimize: gtk_window_iconify(w.gtk_window()); break;
    case StandardAction::show_all:
      w.unminimize();
      w.show();
      break;
    case StandardAction::quit:
      if (c.handlers->quit) c.handlers->quit();
      break;
    // This and the next case read the current state and set its opposite, so choosing the item
    // again reverses it.
    case StandardAction::zoom: w.set_maximized(!w.is_maximized()); break;
    case StandardAction::fullscreen: w.set_fullscreen(!w.is_fullscreen()); break;
    default: break;
  }
}

void on_activate(GtkMenuItem*, gpointer data) { perform(*static_cast<const ItemContext*>(data)); }

// Returns a new floating widget, which the menu takes over when the caller appends it.
GtkWidget* render_item(const MenuItem& item, GtkAccelGroup* accels, Window& window,
                       const std::shared_ptr<const MenuHandlers>& handlers, const std::shared_ptr<const MenuBar>& bar) {
  if (item.kind == MenuItem::Kind::separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  if (item.kind == MenuItem::Kind::standard) {
    // The desktop has no system services, and no other applications for
    // this one to hide.
    if (item.action == StandardAction::services) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), gtk_menu_new());
      // An insensitive item cannot be activated, so it returns without a shortcut or a context.
      gtk_widget_set_sensitive(widget, FALSE);
      return widget;
    }
    if (item.action == StandardAction::hide_others) {
      gtk_widget_set_sensitive(widget, FALSE);
      return widget;
    }
  }
  // Stays empty for a plain item without accelerator text and for a standard item that has no
  // usual shortcut, such as About.
  std::optional<Accelerator> shortcut;
  if (item.kind == MenuItem::Kind::plain) {
    if (!item.accelerator.empty()) shortcut = parse_accelerator(item.accelerator);
  } else if (const char* text = standard_shortcut(item.action)) {
    Accelerator a;
    gtk_accelerator_parse(text, &a.key, &a.mods);
    shortcut = a;
  }
  // The key emits the same "activate" signal as a click, so both end in perform. GTK_ACCEL_VISIBLE
  // shows the key beside the label.
  if (shortcut) gtk_widget_add_accelerator(widget, "activate", accels, shortcut->key, shortcut->mods, GTK_ACCEL_VISIBLE);
  auto* context = new ItemContext{&window, handlers, bar, item};
  // Ties the context to the widget, which deletes it when it goes away itself. That is why the
  // signal handler below can use the bare pointer.
  g_object_set_data_full(G_OBJECT(widget), "zorvi-menu-item", context,
                         [](gpointer p) { delete static_cast<ItemContext*>(p); });
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), context);
  return widget;
}

}  // namespace

void install_menu_bar(Window& window, const MenuBar& bar, MenuHandlers handlers) {
  auto shared_handlers = std::make_shared<const MenuHandlers>(std::move(handlers));
  auto shared_bar = std::make_shared<const MenuBar>(bar);
  // A new group for each bar keeps its shortcuts apart from those of the bar it replaces. The
  // reference held here ends on return; each menu takes its own in gtk_menu_set_accel_group.
  GObjectPtr<GtkAccelGroup> owned_accels(gtk_accel_group_new());
  GtkAccelGroup* accels = owned_accels.get();
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const auto& submenu : bar.menus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    // A long title is cut short rather than widening the window past the screen.
    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(title)));
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(label, kMenuTitleChars);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    for (const auto& item : submenu.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), render_item(item, accels, window, shared_handlers, shared_bar));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), title);
  }
  // Bar and group are handed over together once complete, since the shortcuts live in the group
  // and not in the bar.
  window.set_menu_bar(menu_bar, accels);
}

}  // namespace zorvi::shell::platform
