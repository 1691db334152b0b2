// "/v1/herdr/sidebar" for herdr on this machine: part of the route table,
// though the desktop bridge's front door does not admit it.
#include "herdr/sidebar.hpp"

#include "herdr/locate.hpp"
#include "terminal/remote_command.hpp"

namespace zorvi::bridge::herdr {

namespace {

// Each failed check answers and returns: 405 for a method other than POST, 400 for a bad
// parameter, 422 when herdr is not found or the change fails. Success is a 204, the status that
// apply_remote_sidebar takes as done.
asio::awaitable<void> handle_herdr_sidebar(HttpExchange& ex) {
  if (ex.method() != http::verb::post) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  std::string mode = ex.query_value("mode").value_or("");
  if (!valid_sidebar_mode(mode)) {
    co_await ex.write_json_error(http::status::bad_request, "mode must be hidden or compact");
    co_return;
  }
  std::string session = ex.query_value("muxSession").value_or("");
  if (!terminal::valid_mux_session(session)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid muxSession");
    co_return;
  }
  // Looked up for each request, so a herdr installed later is found without a restart.
  std::string herdr_path = resolve_herdr();
  if (herdr_path.empty()) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "herdr is not installed");
    co_return;
  }
  auto err = co_await apply_sidebar(herdr_path, mode, session);
  if (err) {
    co_await ex.write_json_error(http::status::unprocessable_entity, "Herdr sidebar update failed: " + *err);
    co_return;
  }
  co_await ex.write_empty(http::status::no_content);
}

}  // namespace

// apply_remote_sidebar posts to this same path, so the two must change together.
void add_routes(RouteTable& routes) { routes.add("/v1/herdr/sidebar", handle_herdr_sidebar); }

}  // namespace zorvi::bridge::herdr
