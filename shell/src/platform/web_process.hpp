#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/reload_budget.hpp"

namespace zorvi::shell::platform {

// Folder of the web-process extension that reports each page's process id:
// "web-extensions" beside our executable. Set on a web context before its
// first web process starts.
void load_web_pid_extension(WebKitWebContext* context);

// Follows the web process behind one webview: the pid its extension reports,
// and a reload when the process ends (a killed process leaves a blank view).
// After three reloads in a minute the view shows a short message with a
// Reload button instead, in the language `language` names when it is asked
// (English when unset); a process the shell ends itself is not counted.
// Main thread only.
class WebProcessWatch {
 public:
  WebProcessWatch(WebKitWebView* view, std::function<std::string()> language);
  ~WebProcessWatch();
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

  // The process serving the current page; nothing while none has reported.
  std::optional<int> pid() const { return pid_; }
  // Process `pid` is being ended on purpose (nothing: no longer): when it
  // ends, the page is reloaded whatever the budget says.
  void recycling(std::optional<int> pid) { recycling_ = pid; }

 private:
  static gboolean on_message(WebKitWebView*, WebKitUserMessage*, gpointer);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  WebKitWebView* view_;
  std::function<std::string()> language_;
  std::optional<int> pid_;
  std::optional<int> recycling_;
  ReloadBudget reloads_;
};

}  // namespace zorvi::shell::platform
