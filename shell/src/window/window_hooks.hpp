// window: the main window's downloads, full-screen class, title-bar actions and revealing files.
#pragma once
#include <optional>
#include <string>

#include "platform/webview_window.hpp"

namespace zorvi::shell {

// Asks for a destination with a save dialog (main thread only). A chosen
// file that exists is removed first; a chosen folder is never removed, and
// the download is then refused.
std::optional<std::string> save_download(GtkWindow* parent, const platform::DownloadRequest& request);
// Reveals a finished download in the file manager; failures go to stderr.
void reveal_download(const std::optional<std::string>& path, bool ok);

// Forces the class "zorvi-fullscreen" on the page's root element on or off.
void toggle_fullscreen_class(platform::Window& window, bool fullscreen);

// Decides what stays at `path` before a download replaces it.
enum class ReplaceOutcome { nothing_there, removed, refused };
ReplaceOutcome clear_download_target(const std::string& path);

}  // namespace zorvi::shell
