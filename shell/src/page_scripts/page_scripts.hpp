// page_scripts: scripts the shell puts into the main window's pages: the desktop global, the settings seed, the
// window chrome and theme (top frame) and the preview script (every frame); the scripts are the .js files here.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview_window.hpp"

namespace zorvi::shell {

// The text of a .js file of this folder, packed at build time; empty for
// another name.
std::string_view page_script(std::string_view file);

// window.__ZORVI_DESKTOP__ = {version, glass, os, arch}.
std::string desktop_global_script(const std::string& version);

// Writes the seed into localStorage once per launch nonce, and only in pages
// whose origin (as location.origin spells it) is in `trusted_origins`. A
// missing seed (unreadable store) leaves localStorage alone.
std::string seed_script(const std::string& nonce, const std::optional<std::string>& seed,
                        const std::vector<std::string>& trusted_origins);

// Chrome style, context-menu and right-button guards, drag band and the
// title-bar double click.
const std::string& chrome_script();
// Glass class, transparency variable and the window theme.
const std::string& theme_script();
// Preview comments inside embedded frames: ready, pins, pick.
const std::string& preview_frame_script();

// The top-frame script: desktop global, seed, chrome, theme, one per line.
std::string compose_main_frame_script(const std::string& version, const std::string& nonce,
                                      const std::optional<std::string>& seed,
                                      const std::vector<std::string>& trusted_origins);

// What the shell composes once per launch; the trusted origins may grow
// (the embedded server starts after the window exists).
struct PageScriptSet {
  std::string version;
  std::string nonce;
  std::optional<std::string> seed;

  std::vector<platform::PageScript> scripts(const std::vector<std::string>& trusted_origins) const;
};

struct ShellState;
// The origins whose pages get the seed: the app origin, the URL override's
// and the embedded server's, as far as they are known now.
std::vector<std::string> seed_origins(ShellState& state);

// `url`'s origin as a page's location.origin spells it (default port left
// out); nothing when it is not an absolute URL with a host.
std::optional<std::string> serialized_origin(const std::string& url);

}  // namespace zorvi::shell
