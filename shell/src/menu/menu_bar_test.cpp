// The menu bar as GTK widgets in a real window: titles, items, shortcuts,
// and what choosing an item does.
#include <gtest/gtest.h>

#include "menu/menu_spec.hpp"
#include "platform/menu_bar.hpp"
#include "platform/webview_window.hpp"

namespace zorvi::shell {
namespace {

using nlohmann::json;

// With the default, the member is present but null, which decodes to no accelerator.
json entry(const std::string& id, const std::string& label, json accelerator = nullptr) {
  return {{"id", id}, {"label", label}, {"accelerator", accelerator}};
}

// Goes through the real decoder, so a test here also depends on decode_menu_spec accepting this
// shape. Each system label's text is its own member name, which is why the tests look for titles
// such as "edit" and "window".
MenuSpec spec_with(json sections) {
  json labels = json::object();
  for (const char* name : {"about", "services", "hide", "hideOthers", "showAll", "quit", "edit", "undo", "redo", "cut",
                           "copy", "paste", "selectAll", "window", "minimize", "zoom", "fullScreen"})
    labels[name] = name;
  return decode_menu_spec({{"labels", labels}, {"settings", entry("settings", "Settings", "CmdOrCtrl+,")},
                           {"sections", sections}});
}

// gtk_container_get_children hands over a newly allocated list but not the widgets in it. Only the
// list is freed; the returned pointers stay valid just as long as the container keeps its
// children.
std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// Separators are tested for first and shown as "-", so they stay distinct from an item whose label
// is empty.
std::string label_of(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return text ? text : "";
}

// The index counts top-level menus from the left: 0 is the application menu, 1 is Edit, and page
// sections start at 2. An index past the end throws from at().
GtkWidget* submenu(GtkWidget* bar, std::size_t index) {
  return gtk_menu_item_get_submenu(GTK_MENU_ITEM(children(bar).at(index)));
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::WindowOptions options;
    options.label = "main";
    window_ = std::make_unique<platform::Window>(webkit_web_context_get_default(), options,
                                                 std::vector<platform::PageScript>{}, platform::WindowHooks{},
                                                 nullptr, nullptr);
  }
  // Shortcuts act only in a window on screen.
  void wait_until_viewable() {
    GtkWidget* bar = window_->menu_bar();
    // Showing a window takes turns of the main loop, so each round drains the pending events and
    // then sleeps 10 ms. With 500 rounds the wait is bounded at roughly 5 seconds plus event
    // handling. The null test comes first because a widget has no GdkWindow until it is realized.
    for (int i = 0; i < 500 && !(gtk_widget_get_window(bar) && gdk_window_is_viewable(gtk_widget_get_window(bar)));
         ++i) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(10000);
    }
    ASSERT_TRUE(gdk_window_is_viewable(gtk_widget_get_window(bar)));
  }
  void install(const MenuSpec& spec) {
    platform::MenuHandlers handlers;
    // Choices from both handlers go into one list, so a test can check their relative order. Quit
    // arrives without an id and is recorded as "<quit>", which cannot be mistaken for a page item
    // because "<" is not allowed in a page id.
    handlers.on_item = [this](const std::string& id) { chosen_.push_back(id); };
    handlers.quit = [this] { chosen_.push_back("<quit>"); };
    platform::install_menu_bar(*window_, build_menu_bar(spec, "Zorvi", "0.4.23"), std::move(handlers));
  }
  std::unique_ptr<platform::Window> window_;
  std::vector<std::string> chosen_;
};

TEST_F(MenuBarTest, RendersTheModelAndReplacesTheBarWhole) {
  install(spec_with(json::array()));
  GtkWidget* first = window_->menu_bar();
  ASSERT_TRUE(GTK_IS_MENU_BAR(first));
  std::vector<std::string> titles;
  // With no page sections, only the three standard menus remain.
  for (GtkWidget* m : children(first)) titles.push_back(label_of(m));
  EXPECT_EQ(titles, (std::vector<std::string>{"Zorvi", "edit", "window"}));

  install(spec_with({{{"id", "view"}, {"title", "View"}, {"items", {entry("reload", "Reload", "CmdOrCtrl+R"), nullptr}}},
                     {{"id", "tabs"}, {"title", "Tabs"}, {"items", {entry("newTab", "New Tab", "CmdOrCtrl+T")}}}}));
  GtkWidget* bar = window_->menu_bar();
  ASSERT_NE(bar, first);
  // The window holds one bar: the earlier one is gone.
  int bars = 0;
  // The bar sits in a container that is the window's single child, so that container's children
  // are counted. A replacement that added a bar without removing the earlier one would give 2.
  for (GtkWidget* w : children(gtk_bin_get_child(GTK_BIN(window_->gtk_window())))) bars += GTK_IS_MENU_BAR(w);
  EXPECT_EQ(bars, 1);
  titles.clear();
  for (GtkWidget* m : children(bar)) titles.push_back(label_of(m));
  EXPECT_EQ(titles, (std::vector<std::string>{"Zorvi", "edit", "View", "Tabs", "window"}));
  std::vector<std::string> view;
  for (GtkWidget* i : children(submenu(bar, 2))) view.push_back(label_of(i));
  // The first "-" is the null the page sent after Reload. The second is the one build_menu_bar
  // adds ahead of Full Screen, and the two are not merged.
  EXPECT_EQ(view, (std::vector<std::string>{"Reload", "-", "-", "fullScreen"}));
  // Items the desktop cannot honour are shown but not offered.
  auto app_items = children(submenu(bar, 0));
  // The 11 entries include four separators, at 1, 3, 5 and 9. That puts settings at 2, services at
  // 4 and hideOthers at 7.
  ASSERT_EQ(app_items.size(), 11u);
  EXPECT_FALSE(gtk_widget_get_sensitive(app_items[4]));  // services
  EXPECT_FALSE(gtk_widget_get_sensitive(app_items[7]));  // hideOthers
  EXPECT_TRUE(gtk_widget_get_sensitive(app_items[2]));
}

// The longest titles a page may give are cut short: the bar never asks for
// more width than the window's minimum, nor more than a screen's.
TEST_F(MenuBarTest, LongTitlesAreEllipsized) {
  json sections = json::array();
  for (const char* id : {"one", "two", "three", "four"})
    sections.push_back({{"id", id}, {"title", std::string(160, 'W')}, {"items", {entry(id, "Item")}}});
  install(spec_with(sections));
  GtkWidget* bar = window_->menu_bar();
  // Three standard menus plus the four sections, the largest number validation accepts.
  ASSERT_EQ(children(bar).size(), 7u);
  // The label keeps its full 160 characters; shortening is a matter of display and does not alter
  // the text.
  EXPECT_EQ(label_of(children(bar)[2]), std::string(160, 'W'));
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(bar, &minimum, &natural);
  EXPECT_LT(minimum, 600);
  EXPECT_LT(natural, 1600);
}

TEST_F(MenuBarTest, ChoicesReachTheHandlersByIdAndShortcut) {
  install(spec_with({{{"id", "tabs"}, {"title", "Tabs"},
                      {"items", {entry("newTab", "New Tab", "CmdOrCtrl+T"), entry("odd", "Odd", "CmdOrCtrl+Nope"),
                                 entry("close", "Close", "CmdOrCtrl+Shift+W")}}}}));
  GtkWidget* bar = window_->menu_bar();
  // Widgets are fetched once and reused for the shortcut checks below, which works because the bar
  // is not reinstalled in between.
  auto tabs = children(submenu(bar, 2));
  gtk_menu_item_activate(GTK_MENU_ITEM(tabs[0]));
  // Its accelerator cannot be parsed, yet choosing the item directly still reports its id.
  gtk_menu_item_activate(GTK_MENU_ITEM(tabs[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(children(submenu(bar, 0))[2]));   // settings
  // Index 4 follows undo, redo, a separator and cut. The activation leaves no entry in chosen_, so
  // five activations yield four records.
  gtk_menu_item_activate(GTK_MENU_ITEM(children(submenu(bar, 1))[4]));   // copy: the page's own business
  gtk_menu_item_activate(GTK_MENU_ITEM(children(submenu(bar, 0))[10]));  // quit
  EXPECT_EQ(chosen_, (std::vector<std::string>{"zorvi.newTab", "zorvi.odd", "zorvi.settings", "<quit>"}));

  // Emptied so that the next comparison sees only what the shortcuts trigger.
  chosen_.clear();
  wait_until_viewable();
  GObject* window = G_OBJECT(window_->gtk_window());
  // Activates the window's accelerator groups directly instead of synthesizing key events, so
  // keyboard focus plays no part. The return value tells whether an accelerator was found and
  // handled.
  EXPECT_TRUE(gtk_accel_groups_activate(window, GDK_KEY_t, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(window, GDK_KEY_w, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(gtk_accel_groups_activate(window, GDK_KEY_comma, GDK_CONTROL_MASK));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"zorvi.newTab", "zorvi.close", "zorvi.settings"}));
  // The item whose shortcut did not parse has none; it is still there.
  auto shortcuts = [](GtkWidget* item) {
    // GTK keeps one closure for each accelerator on a widget, so the list's length is the number
    // of shortcuts. The list belongs to the caller, the closures do not.
    GList* closures = gtk_widget_list_accel_closures(item);
    const guint n = g_list_length(closures);
    g_list_free(closures);
    return n;
  };
  EXPECT_EQ(shortcuts(tabs[0]), 1u);
  EXPECT_EQ(shortcuts(tabs[1]), 0u);
}

}  // namespace
}  // namespace zorvi::shell
