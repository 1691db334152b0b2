/*
 * Keeps a webview usable when its web process ends. Messages from the extension set the current
 * pid; the termination signal clears it and then either reloads the page or, with the budget used
 * up, loads the stopped page.
 */
#include "platform/web_process.hpp"

#include <filesystem>
#include <system_error>

#include "platform/stopped_page.hpp"

namespace zorvi::shell::platform {
namespace {

constexpr const char* kPidMessage = "zorvi-web-process-pid";

}  // namespace

void load_web_pid_extension(WebKitWebContext* context) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without the executable's path or the folder, the context is left unchanged and no pid gets
  // reported.
  if (ec) return;
  const auto folder = exe.parent_path() / "web-extensions";
  if (std::filesystem::is_directory(folder, ec))
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

WebProcessWatch::WebProcessWatch(WebKitWebView* view, std::function<std::string()> language)
    : view_(view), language_(std::move(language)) {
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

// The handlers hold a bare pointer to this object, so they must go with it; the view has to be
// alive still.
WebProcessWatch::~WebProcessWatch() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean WebProcessWatch::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebProcessWatch*>(data);
  // FALSE leaves other messages to further handlers.
  if (g_strcmp0(webkit_user_message_get_name(message), kPidMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_INT32)) self->pid_ = g_variant_get_int32(params);
  return TRUE;
}

void WebProcessWatch::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<WebProcessWatch*>(data);
  // The first test matters because two empty optionals compare equal, which would make any end
  // without a reported pid look intended.
  const bool recycled = self->recycling_ && self->recycling_ == self->pid_;
  self->recycling_.reset();
  self->pid_.reset();
  // An intended end skips take, so it uses up none of the budget.
  if (recycled || self->reloads_.take(ReloadBudget::Clock::now())) {
    webkit_web_view_reload(view);
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri ? uri : "about:blank";
  const std::string page = stopped_page_html(self->language_ ? self->language_() : "en", address);
  webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
}

}  // namespace zorvi::shell::platform
