// What the window's webview loads: page scripts, navigation policy, load events.
#include <string>

#include "platform/web_extension/messages.hpp"
#include "platform/webkit_request.hpp"
#include "platform/webview_window.hpp"

namespace zorvi::shell::platform {
namespace {

bool is_http_target(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https";
}

}  // namespace

void Window::set_page_scripts(const std::vector<PageScript>& scripts) {
  webkit_user_content_manager_remove_all_scripts(content_.get());
  auto add_script = [&](const std::string& source, bool all_frames, const char* world) {
    const auto frames = all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    WebKitUserScript* s =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content_.get(), s);
    webkit_user_script_unref(s);
  };
  add_script(page_api_script(), false, nullptr);
  add_script(relay_script(), false, kRelayWorld);
  for (const auto& script : scripts) add_script(script.source, script.all_frames, nullptr);
}

void Window::navigate(const std::string& url) {
  if (hooks_.page_scripts) set_page_scripts(hooks_.page_scripts());
  webkit_web_view_load_uri(webview_, url.c_str());
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      std::string url = request_uri(webkit_response_policy_decision_get_request(response));
      if (is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // Answers the page cannot show become downloads.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  std::string url = request_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (self->hooks_.new_window && webkit_navigation_action_is_user_gesture(action)) self->hooks_.new_window(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Which frame an http(s) load is for is known only in the web process,
  // when its request is about to leave: every process is told the verdict
  // first (it arrives before the load does), and stops a refused top load.
  if (is_http_target(url) && self->hooks_.navigation_allowed) {
    const char* verdict = self->hooks_.navigation_allowed(url) ? kAllowTopLoadMessage : kRefuseTopLoadMessage;
    webkit_web_context_send_message_to_all_extensions(self->context_,
                                                      webkit_user_message_new(verdict, g_variant_new_string(url.c_str())));
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// The web process stopped a top-frame load before its request left: the
// refusal (opening it outside) follows now.
gboolean Window::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kTopLoadRefusedMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) && self->hooks_.navigation)
    self->hooks_.navigation(g_variant_get_string(parameters, nullptr));
  return TRUE;
}

// Only the top frame's loads report here. A target that never answered (no
// network, a bad certificate) is judged now, so a refused link still opens
// outside, when the web process did not stop it before it left.
gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  std::string url = failing_uri ? failing_uri : "";
  if (url == kRefusedLoadAddress) return TRUE;  // its refusal came before, and the page stays
  if (is_http_target(url) && self->hooks_.navigation && !self->hooks_.navigation(url)) return TRUE;
  return FALSE;
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->listeners_.clear();
    self->sources_.clear();
  }
  if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && self->hooks_.page_load)
    self->hooks_.page_load();
}

}  // namespace zorvi::shell::platform
