/*
 * Filters each request before a route handler sees it. ServeHTTP compares the token, erases its
 * field, strips the prefix from both path forms, then asks admitted and looks up the handler. The
 * order matters: admitted works on the stripped path, so "/gateway/hosts/h/x" passes as
 * "/hosts/h/x". Refusals are answered here with 401 or 404.
 */
#include "desktop_bridge.hpp"

#include "path_escape.hpp"

namespace hostproxy {

// server_ is built from *hosts_, so hosts must not be null and hosts_ must stay declared before
// server_.
DesktopBridge::DesktopBridge(std::unique_ptr<hostRegistry> hosts, std::string token)
    : hosts_(std::move(hosts)), server_(New(hosts_->executor(), *hosts_)), token_(std::move(token)) {}

std::unique_ptr<DesktopBridge> NewDesktopBridge(std::unique_ptr<hostRegistry> hosts, std::string token) {
  return std::make_unique<DesktopBridge>(std::move(hosts), std::move(token));
}

bool tokenMatches(std::string_view want, std::string_view got) {
  if (want.empty() || want.size() != got.size()) return false;
  // Collects differences with OR: once a bit is set, no later byte clears it.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    diff |= static_cast<unsigned char>(want[i]) ^ static_cast<unsigned char>(got[i]);
  return diff == 0;
}

bool admitted(std::string_view path, const HttpExchange& ex) {
  if (path.starts_with("/hosts/")) return true;
  if (path == "/v1/hosts/forward" || path == "/v1/hosts/forwards" || path == "/v1/hosts/unforward") return true;
  if (path == "/v1/pty") {
    // An absent, malformed or empty host refuses the request.
    auto host = ex.query_value("host");
    return host && !host->empty();
  }
  return false;
}

asio::awaitable<void> DesktopBridge::ServeHTTP(HttpExchange& ex) {
  // 1-2. the token, before anything else
  auto& fields = ex.parser.get();
  auto it = fields.find("X-Zorvi-Bridge-Token");
  std::string_view got = it == fields.end() ? std::string_view{} : std::string_view(it->value());
  if (!tokenMatches(token_, got)) {
    co_await ex.write_json_error(http::status::unauthorized, "unauthorized");
    co_return;
  }
  // 3. no handler sees or forwards it
  fields.erase("X-Zorvi-Bridge-Token");

  // 4. one "/gateway/" prefix, no more
  if (ex.path.starts_with("/gateway/")) {
    std::string rest = ex.path.substr(std::string_view("/gateway/").size());
    // Both path forms must lose the prefix together. A second "/gateway/" stays and ends in 404.
    ex.raw_path = stripRawPrefix(ex.raw_path, "/gateway/", rest);
    ex.path = "/" + rest;
  }

  // 5-7. admitted routes only
  if (admitted(ex.path, ex)) {
    if (auto handler = server_.Handler(ex.path)) {
      co_await (*handler)(ex);
      co_return;
    }
  }
  co_await ex.write_json_error(http::status::not_found, "not found");
}

asio::awaitable<void> DesktopBridge::Close() {
  if (closed_) co_return;
  // Set before the wait, so a call made while the hosts are closing returns too.
  closed_ = true;
  co_await hosts_->close(std::chrono::steady_clock::now() + std::chrono::seconds(3));
}

}  // namespace hostproxy
