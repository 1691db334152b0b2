#pragma once
#include <optional>
#include <string>
#include <vector>

#include "zorvi/app_context/assets.hpp"
#include "zorvi/app_context/permission_table.hpp"

namespace zorvi::shell::app_context {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
};
// "1.2.3" only (no pre-release part); throws std::invalid_argument otherwise.
SemVer parse_semver(const std::string& text);

enum class TitleBarStyle { visible, overlay };

// The only window entry of the configuration. Sizes in logical points.
struct MainWindowTemplate {
  std::string label = "main";
  std::string page = "index.html";  // the app origin's onboarding page
  std::string title = "Zorvi";
  double width = 1280, height = 800;
  double min_width = 600, min_height = 400;
  std::optional<double> max_width, max_height, x, y;
  bool center = false;
  bool create = false;  // setup creates it, not the framework
  bool visible = false;  // the boot shows it
  bool transparent = true;
  TitleBarStyle title_bar_style = TitleBarStyle::overlay;
  bool hidden_title = true;
  bool decorations = true, shadow = true;
  bool drag_drop_enabled = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false, accept_first_mouse = false;
  bool incognito = false, zoom_hotkeys = false, browser_extensions = false, use_https_scheme = false;
  bool javascript_disabled = false;
  bool link_previews = true, autofill = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one: https://<feed host>/desktop/latest.json
  std::string pubkey;                  // base64 text of a minisign public-key file
  std::string windows_install_mode = "passive";
};

// The compiled configuration, built once and read-only afterwards.
struct AppContext {
  std::string product_name = "Zorvi";
  SemVer version;
  std::string package_name = "zorvi-desktop";
  std::string description;
  std::string bundle_id;
  std::vector<std::string> capabilities;
  MainWindowTemplate main_window;
  PermissionTable permissions;
  UpdaterSettings updater;
  const CompressedAssetTable* framework_assets = nullptr;
};

// Straight-line construction from compiled values; no I/O. Throws when a
// compiled value does not parse.
AppContext build_app_context(const CompressedAssetTable& framework_assets);

}  // namespace zorvi::shell::app_context
