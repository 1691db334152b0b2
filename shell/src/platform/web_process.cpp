#include "platform/web_process.hpp"

#include <filesystem>
#include <system_error>

namespace zorvi::shell::platform {
namespace {

constexpr const char* kPidMessage = "zorvi-web-process-pid";

std::string stopped_page() {
  return R"(<!doctype html><meta charset="utf-8"><title>Zorvi</title>
<style>
  body { margin: 0; height: 100vh; display: grid; place-items: center; background: #15171c; color: #e6e8ee;
         font: 15px/1.5 system-ui, sans-serif; }
  main { max-width: 28rem; text-align: center; }
  h1 { font-size: 1.2rem; font-weight: 600; margin: 0 0 .5rem; }
  p { color: #a9aebb; margin: 0 0 1.25rem; }
  button { font: inherit; padding: .45rem 1.2rem; border-radius: 6px; border: 1px solid #3b82f6; background: #2563eb;
           color: white; cursor: pointer; }
</style>
<main><h1>The page stopped</h1><p>Its content process ended several times within a minute.</p>
<button id="reload" autofocus>Reload</button></main>
<script>document.getElementById("reload").onclick = () => location.reload();</script>)";
}

}  // namespace

void load_web_pid_extension(WebKitWebContext* context) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  const auto folder = exe.parent_path() / "web-extensions";
  if (std::filesystem::is_directory(folder, ec))
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

WebProcessWatch::WebProcessWatch(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessWatch::~WebProcessWatch() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean WebProcessWatch::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebProcessWatch*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kPidMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_INT32)) self->pid_ = g_variant_get_int32(params);
  return TRUE;
}

void WebProcessWatch::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<WebProcessWatch*>(data);
  self->pid_.reset();
  if (self->reloads_.take(ReloadBudget::Clock::now())) {
    webkit_web_view_reload(view);
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string page = stopped_page();
  webkit_web_view_load_alternate_html(view, page.c_str(), uri ? uri : "about:blank", nullptr);
}

}  // namespace zorvi::shell::platform
