// Loaded into each WebKit web process: tells the view of every page it
// creates which process serves it, since WebKitGTK has no call for that.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace {

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  WebKitUserMessage* message = webkit_user_message_new("zorvi-web-process-pid", g_variant_new_int32(getpid()));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
