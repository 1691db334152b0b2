// Local multiplexer routes ("/v1/herdr/sidebar", "/v1/mux/binary"): part of
// the route table, though the desktop bridge's front door admits neither.
#include <cstdlib>
#include <filesystem>

#include "herdr_sidebar.hpp"
#include "internal/binpath/resolve_herdr.hpp"
#include "remote_command.hpp"
#include "server.hpp"
#include "zorvi/common/child_process.hpp"

namespace hostproxy {

// Checks run before the change: a wrong method gets 405, bad values 400, and a missing program or
// failed update 422. Each refusal returns at once, as going on would write a second answer.
asio::awaitable<void> Server::handleHerdrSidebar(HttpExchange& ex) {
  if (ex.method() != http::verb::post) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  // A missing parameter and a malformed query both become "", which the validator then judges like
  // any other mode.
  std::string mode = ex.query_value("mode").value_or("");
  if (!validHerdrSidebarMode(mode)) {
    co_await ex.write_json_error(http::status::bad_request, "mode must be hidden or compact");
    co_return;
  }
  std::string session = ex.query_value("muxSession").value_or("");
  if (!validMuxSession(session)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid muxSession");
    co_return;
  }
  std::string herdrPath = binpath::ResolveHerdr();
  if (herdrPath.empty()) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "herdr is not installed");
    co_return;
  }
  auto err = co_await applyHerdrSidebar(herdrPath, mode, session);
  if (err) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "Herdr sidebar update failed: " + *err);
    co_return;
  }
  co_await ex.write_empty(http::status::no_content);
}

// Answers where the chosen program lies on this machine. HEAD is refused like any other method but
// GET.
asio::awaitable<void> Server::handleMuxBinary(HttpExchange& ex) {
  if (ex.method() != http::verb::get) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  std::string mux = ex.query_value("mux").value_or("");
  std::string path;
  if (mux == "tmux") {
    const char* p = std::getenv("PATH");
    // getenv gives null when PATH is unset, and building a string from null is undefined.
    path = zorvi::find_in_path("tmux", p ? p : "");
  } else if (mux == "herdr") {
    path = binpath::ResolveHerdr();
  } else {
    // An absent mux arrives as "" and ends here too.
    co_await ex.write_json_error(http::status::bad_request, "mux must be herdr or tmux");
    co_return;
  }
  if (path.empty()) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "mux binary not found");
    co_return;
  }
  std::error_code ec;
  // Follows symlinks to the real file. With ec a failed lookup does not throw, and the path is
  // then answered as it was found.
  auto resolved = std::filesystem::canonical(path, ec);
  nlohmann::json body = nlohmann::json::object();
  body["os"] = std::string("linux");
  body["path"] = ec ? path : resolved.string();
  co_await ex.write_json(http::status::ok, body);
}

}  // namespace hostproxy
