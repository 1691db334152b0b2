// "/v1/mux/binary": where a multiplexer's executable is on this machine
// (part of the route table, though the front door does not admit it). The
// remote daemons answer the same question for their hosts.
#include "server/stream_routes.hpp"

#include <cstdlib>
#include <filesystem>

#include "herdr/locate.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge {

namespace {

asio::awaitable<void> handle_mux_binary(HttpExchange& ex) {
  if (ex.method() != http::verb::get) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  std::string mux = ex.query_value("mux").value_or("");
  std::string path;
  if (mux == "tmux") {
    const char* p = std::getenv("PATH");
    path = zorvi::common::find_in_path("tmux", p ? p : "");
  } else if (mux == "herdr") {
    path = herdr::resolve_herdr();
  } else {
    co_await ex.write_json_error(http::status::bad_request, "mux must be herdr or tmux");
    co_return;
  }
  if (path.empty()) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "mux binary not found");
    co_return;
  }
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  nlohmann::json body = nlohmann::json::object();
  body["os"] = std::string("linux");
  body["path"] = ec ? path : resolved.string();
  co_await ex.write_json(http::status::ok, body);
}

}  // namespace

void add_mux_binary_route(RouteTable& routes) { routes.add("/v1/mux/binary", handle_mux_binary); }

}  // namespace zorvi::bridge
