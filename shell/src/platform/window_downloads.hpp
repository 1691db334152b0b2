#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {

// A download that the page started; answered on the main thread.
struct DownloadRequest {
  std::string url;
  std::string suggested_path;  // folder and file name proposed, may be empty
};

// The downloads one webview starts: the owner names each one's destination
// (nothing cancels it) and learns how it ended. Main thread only.
class WindowDownloads {
 public:
  using Destination = std::function<std::optional<std::string>(const DownloadRequest&)>;
  using Finished = std::function<void(const std::string& url, const std::optional<std::string>& path, bool ok)>;

  WindowDownloads(WebKitWebContext* context, WebKitWebView* view, Destination destination, Finished finished);
  // Downloads may outlive this; their handlers are disconnected here.
  ~WindowDownloads();
  WindowDownloads(const WindowDownloads&) = delete;
  WindowDownloads& operator=(const WindowDownloads&) = delete;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload*, gpointer);
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer);
  void report(WebKitDownload* download, bool ok);

  WebKitWebContext* context_;
  WebKitWebView* view_;
  Destination destination_;
  Finished finished_;
  gulong started_handler_ = 0;
  // Downloads still running; their signal handlers hold `this`.
  std::vector<GObjectPtr<WebKitDownload>> running_;
};

}  // namespace zorvi::shell::platform
