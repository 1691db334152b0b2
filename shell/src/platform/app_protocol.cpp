/*
 * Answers requests for the application's URL scheme out of a lookup function instead of a network.
 * Registration moves the lookup to the heap and ties its lifetime to the web context; each request
 * then arrives in serve(), which checks the address, fetches the bytes and finishes with either a
 * typed response or "not found".
 */
#include "platform/app_protocol.hpp"

#include <webkit2/webkit2.h>

#include <map>

#include "platform/gobject_ptr.hpp"

namespace zorvi::shell::platform {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& lookup = *static_cast<AssetLookup*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return finish_not_found(request);
  const char* host = g_uri_get_host(uri);
  const bool ours = host && std::string(host) == kAppHost && g_uri_get_port(uri) == -1;
  // Copied because the URI owns the text and is released next. GLib has already decoded percent
  // escapes: "/a%20b" reaches the lookup as "/a b".
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (!ours) return finish_not_found(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = lookup(path);
  if (!bytes) return finish_not_found(request);
  // g_bytes_new copies the data, so WebKit can go on reading the stream after the local vector is
  // gone. The stream holds its own reference to the body.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes->size())));
  webkit_uri_scheme_response_set_content_type(response.get(), app_content_type(path).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_protocol(WebKitWebContext* context, AssetLookup lookup) {
  auto* boxed = new AssetLookup(std::move(lookup));
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, boxed,
                                         [](gpointer p) { delete static_cast<AssetLookup*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Lets WebKit treat these pages as a secure origin, as it does https ones.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

std::string app_content_type(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},   {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml"},             {"png", "image/png"},
      {"woff2", "font/woff2"},              {"txt", "text/plain; charset=utf-8"}};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must belong to the file name and not start it. In "/.txt" the slash is at 0 and the
  // dot at 1, so there is no extension; in "/v1.2/readme" the dot lies before the last slash. The
  // lookup is case-sensitive.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    auto found = types.find(path.substr(dot + 1));
    if (found != types.end()) return found->second;
  }
  return "application/octet-stream";
}

}  // namespace zorvi::shell::platform
