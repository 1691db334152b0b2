/*
 * Serves the main window's downloads and its full-screen state. save_download settles the
 * destination and clears it through clear_download_target before it returns the path;
 * reveal_download acts on a finished download and opens the folder that holds it. A refused or
 * cancelled save comes back as an empty result, a failed reveal as a line on standard error.
 */
#include "window/window_hooks.hpp"

#include <unistd.h>

#include <filesystem>

#include "platform/gobject_ptr.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {

ReplaceOutcome clear_download_target(const std::string& path) {
  std::error_code ec;
  // Links are not followed: a link to a folder counts as a link, so unlink removes the link itself
  // and leaves its target alone.
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return ReplaceOutcome::nothing_there;
  if (status.type() == std::filesystem::file_type::directory) return ReplaceOutcome::refused;
  return ::unlink(path.c_str()) == 0 ? ReplaceOutcome::removed : ReplaceOutcome::refused;
}

std::optional<std::string> save_download(GtkWindow* parent, const platform::DownloadRequest& request) {
  if (!platform::on_main_thread()) return std::nullopt;
  platform::GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
      "Save Download", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  std::filesystem::path proposed(request.suggested_path);
  // "/tmp/a.pdf" proposes the name a.pdf in the folder /tmp; a bare "a.pdf" sets no folder and
  // leaves that to the dialog.
  if (proposed.has_filename()) gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());
  if (proposed.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  platform::GCharPtr chosen(gtk_file_chooser_get_filename(chooser));
  if (!chosen) return std::nullopt;
  std::string path = chosen.get();
  // The caller sees the same empty result as for a cancelled dialog.
  if (clear_download_target(path) == ReplaceOutcome::refused) return std::nullopt;
  return path;
}

void reveal_download(const std::optional<std::string>& path, bool ok) {
  if (!ok || !path) return;
  std::error_code ec;
  // canonical fails for a path that does not exist, so a download moved away meanwhile ends in the
  // log line.
  auto canonical = std::filesystem::canonical(*path, ec);
  if (ec) {
    common::log::write_line(STDERR_FILENO, "Could not reveal download " + *path + ": " + ec.message());
    return;
  }
  // The desktop opener shows the containing folder.
  platform::launch_opener(canonical.parent_path().string(), [p = *path](const std::string& error) {
    common::log::write_line(STDERR_FILENO, "Could not reveal download " + p + ": " + error);
  });
}

void toggle_fullscreen_class(platform::Window& window, bool fullscreen) {
  // The guard skips a page without a root element, and the second argument makes repeated calls
  // harmless.
  window.eval(std::string("document.documentElement&&document.documentElement.classList.toggle('zorvi-fullscreen',") +
              (fullscreen ? "true" : "false") + ")");
}

}  // namespace zorvi::shell
