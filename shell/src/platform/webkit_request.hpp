#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace zorvi::shell::platform {

// The URI a request asks for; empty when there is none.
inline std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

}  // namespace zorvi::shell::platform
