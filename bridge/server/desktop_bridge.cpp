/*
 * Guards the way to the request handlers. A request must first carry the right token, which is
 * then removed; next one gateway prefix is cut off, and only an admitted path with a known handler
 * goes on. Closing stops the streams before the host registry they may still be using.
 */
#include "server/desktop_bridge.hpp"

#include "forwards/forwards.hpp"
#include "http/path_escape.hpp"

namespace zorvi::bridge {

// hosts_ is declared before server_ and so is built first; server_ keeps working on the registry
// it owns, not on the moved-from parameter.
DesktopBridge::DesktopBridge(std::unique_ptr<hosts::HostRegistry> registry, std::string token)
    : hosts_(std::move(registry)), server_(hosts_->executor(), *hosts_), token_(std::move(token)) {}

std::unique_ptr<DesktopBridge> make_desktop_bridge(asio::any_io_executor ex, const std::string& token,
                                                   const std::string& control_dir) {
  auto registry = std::make_unique<hosts::HostRegistry>(std::move(ex), control_dir);
  forwards::load_forward_state(*registry);
  return std::make_unique<DesktopBridge>(std::move(registry), token);
}

// Differences are gathered over the full length instead of returning at the first one. Only an
// empty or wrong-length token leaves early.
bool token_matches(std::string_view want, std::string_view got) {
  if (want.empty() || want.size() != got.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    diff |= static_cast<unsigned char>(want[i]) ^ static_cast<unsigned char>(got[i]);
  return diff == 0;
}

bool admitted(std::string_view path, const HttpExchange& ex) {
  if (path.starts_with("/hosts/")) return true;
  if (path == "/v1/hosts/forward" || path == "/v1/hosts/forwards" || path == "/v1/hosts/unforward") return true;
  // A terminal without a host is not admitted and ends as "not found".
  if (path == "/v1/pty") {
    auto host = ex.query_value("host");
    return host && !host->empty();
  }
  return false;
}

asio::awaitable<void> DesktopBridge::serve_http(HttpExchange& ex) {
  // The token before anything else.
  auto& fields = ex.parser.get();
  auto it = fields.find("X-Zorvi-Bridge-Token");
  std::string_view got = it == fields.end() ? std::string_view{} : std::string_view(it->value());
  if (!token_matches(token_, got)) {
    co_await ex.write_json_error(http::status::unauthorized, "unauthorized");
    co_return;
  }
  // No handler sees or forwards it.
  fields.erase("X-Zorvi-Bridge-Token");

  // One "/gateway/" prefix, no more.
  if (ex.path.starts_with("/gateway/")) {
    // "/gateway/hosts/a" becomes "/hosts/a". A doubled prefix keeps its second "/gateway/" and
    // then fails admission. The raw path is cut alongside so that both name the same route.
    std::string rest = ex.path.substr(std::string_view("/gateway/").size());
    ex.raw_path = strip_raw_prefix(ex.raw_path, "/gateway/", rest);
    ex.path = "/" + rest;
  }

  if (admitted(ex.path, ex)) {
    if (const Handler* handler = server_.handler_for(ex.path)) {
      co_await (*handler)(ex);
      co_return;
    }
  }
  co_await ex.write_json_error(http::status::not_found, "not found");
}

asio::awaitable<void> DesktopBridge::close() {
  if (closed_) co_return;
  // Set before the first suspension, so a second call made while this one waits returns without
  // closing twice.
  closed_ = true;
  // Control clients get a moment to detach from their remote multiplexer.
  co_await server_.streams.active_streams.stop_all(std::chrono::milliseconds(500));
  co_await hosts_->close(std::chrono::steady_clock::now() + std::chrono::seconds(3));
}

}  // namespace zorvi::bridge
