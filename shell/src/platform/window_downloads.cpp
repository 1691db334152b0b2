/*
 * Follows the downloads of one webview from start to end. The shared context announces a download,
 * on_started() keeps it if it belongs to this view, on_decide_destination() asks the owner for a
 * path, and report() passes on the outcome once. running_ holds a reference to each download until
 * it is reported, so the destructor can still detach its handlers.
 */
#include "platform/window_downloads.hpp"

#include <algorithm>
#include <utility>

#include "platform/webkit_request.hpp"

namespace zorvi::shell::platform {

WindowDownloads::WindowDownloads(WebKitWebContext* context, WebKitWebView* view, Destination destination,
                                 Finished finished)
    : context_(context), view_(view), destination_(std::move(destination)), finished_(std::move(finished)) {
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

// Running downloads are not cancelled; they merely stop reporting here.
WindowDownloads::~WindowDownloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  for (const auto& download : running_) g_signal_handlers_disconnect_by_data(download.get(), this);
}

// The web context is shared by every window; each takes only its own view's downloads.
void WindowDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WindowDownloads*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;
  self->running_.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     static_cast<WindowDownloads*>(data)->report(d, true);
                   }),
                   self);
  g_signal_connect(download, "failed", G_CALLBACK((+[](WebKitDownload* d, GError*, gpointer data) {
                     static_cast<WindowDownloads*>(data)->report(d, false);
                   })),
                   self);
}

// TRUE tells WebKit the decision is made, in the cancelling case as well.
gboolean WindowDownloads::on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer data) {
  auto* self = static_cast<WindowDownloads*>(data);
  DownloadRequest request{request_uri(webkit_download_get_request(d)), suggested ? suggested : ""};
  std::optional<std::string> path;
  if (self->destination_) path = self->destination_(request);
  // The conversion needs an absolute path; a relative one gives no URI and cancels the download,
  // just as a missing hook or an empty answer does.
  GCharPtr uri(path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr);
  if (!uri) {
    webkit_download_cancel(d);
    return TRUE;
  }
  // Without this, a file already present at the chosen path would make the download fail.
  webkit_download_set_allow_overwrite(d, TRUE);
  webkit_download_set_destination(d, uri.get());
  return TRUE;
}

// A failed download emits "failed" and then "finished"; only the first counts.
void WindowDownloads::report(WebKitDownload* d, bool ok) {
  if (g_object_get_data(G_OBJECT(d), "zorvi-reported")) return;
  g_object_set_data(G_OBJECT(d), "zorvi-reported", GINT_TO_POINTER(1));
  // Dropped from the list only on return: `d` stays alive until then.
  GObjectPtr<WebKitDownload> done;
  auto at = std::ranges::find_if(running_, [d](const auto& held) { return held.get() == d; });
  if (at != running_.end()) {
    // Detaches the later "finished" of a failed download too, so it no longer calls in here.
    g_signal_handlers_disconnect_by_data(d, this);
    done = std::move(*at);
    running_.erase(at);
  }
  // Stays empty when the download ended before it had a destination, as a refused one does.
  std::optional<std::string> path;
  if (const char* dest = webkit_download_get_destination(d)) {
    GCharPtr file(g_filename_from_uri(dest, nullptr, nullptr));
    if (file) path = file.get();
  }
  if (finished_) finished_(request_uri(webkit_download_get_request(d)), path, ok);
}

}  // namespace zorvi::shell::platform
