// Loaded into each WebKit web process: tells the view of every page it
// creates which process serves it, since WebKitGTK has no call for that, and
// stops top-frame loads the shell refused before their request leaves (only
// here is it known which frame a request belongs to).
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <set>
#include <string>

#include "platform/web_extension/messages.hpp"

namespace {

using zorvi::shell::platform::kAllowTopLoadMessage;
using zorvi::shell::platform::kRefusedLoadAddress;
using zorvi::shell::platform::kRefuseTopLoadMessage;
using zorvi::shell::platform::kTopLoadRefusedMessage;

// Refused targets are told to every process, since the one that will load
// a navigation is chosen only after it was decided.
std::set<std::string>& refused_targets() {
  static std::set<std::string> targets;
  return targets;
}

void on_extension_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return;
  const std::string url = g_variant_get_string(parameters, nullptr);
  if (g_strcmp0(name, kRefuseTopLoadMessage) == 0) refused_targets().insert(url);
  else if (g_strcmp0(name, kAllowTopLoadMessage) == 0) refused_targets().erase(url);
}

// A top-frame load has already made its target the page's URI when its
// request is about to leave; a frame's load of the same URL has not. The
// request is turned to an address WebKit refuses without any network
// access: the load fails and the page shown stays (a request dropped here
// instead leaves the load hanging and the old page frozen).
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || g_strcmp0(webkit_web_page_get_uri(page), uri) != 0) return FALSE;
  const auto refused = refused_targets().find(uri);
  if (refused == refused_targets().end()) return FALSE;
  refused_targets().erase(refused);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kTopLoadRefusedMessage, g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
  webkit_uri_request_set_uri(request, kRefusedLoadAddress);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  WebKitUserMessage* message = webkit_user_message_new("zorvi-web-process-pid", g_variant_new_int32(getpid()));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_extension_message), nullptr);
}
