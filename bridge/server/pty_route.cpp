// "/v1/pty": the top hands each stream to its kind. One pane of tmux or
// herdr goes to that multiplexer's control stream; anything else is a plain
// terminal running the multiplexer's client.
#include "server/stream_routes.hpp"

#include "herdr/herdr_pane_stream.hpp"
#include "herdr/sidebar.hpp"
#include "terminal/pty_stream.hpp"
#include "terminal/remote_command.hpp"
#include "tmux/tmux_pane_stream.hpp"
#include "tmux/tmux_server.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge {

namespace {

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> handle_pty(terminal::StreamContext& streams, HttpExchange& ex) {
  // GET opens a stream; POST only sets herdr's sidebar.
  if (ex.method() != http::verb::get && ex.method() != http::verb::post) {
    co_await ex.write_empty(http::status::method_not_allowed);
    co_return;
  }
  bool post = ex.method() == http::verb::post;
  std::string mux = ex.query_value("mux").value_or("");
  std::string session = ex.query_value("muxSession").value_or("");
  std::string host = ex.query_value("host").value_or("");
  std::string pane = ex.query_value("pane").value_or("");
  std::optional<std::string> hide_sidebar = ex.query_value("hideSidebar");
  if (post && (mux != "herdr" || !hide_sidebar)) {
    co_await ex.write_json_error(http::status::bad_request, "expected herdr and hideSidebar");
    co_return;
  }
  if (!terminal::valid_mux_session(session)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid muxSession");
    co_return;
  }

  // "tmux:<name>" names a tmux server.
  std::vector<std::string> server_args;
  if (mux.starts_with("tmux:")) {
    std::string name = mux.substr(5);
    auto args = tmux::pty_server_args(host, name);
    if (!args) {
      co_await ex.write_json_error(http::status::unprocessable_entity, "unknown tmux server " + name);
      co_return;
    }
    server_args = std::move(*args);
    mux = "tmux";
  }

  // One pane belongs to a control stream.
  if (!post && !pane.empty() && mux == "herdr") {
    co_await herdr::handle_herdr_control(streams, ex, host, session, pane);
    co_return;
  }
  if (!post && !pane.empty() && mux == "tmux") {
    co_await tmux::handle_tmux_control(streams, ex, host, server_args, session, pane);
    co_return;
  }

  // The multiplexer command.
  std::string program;
  std::vector<std::string> args;
  if (mux == "tmux") {
    program = "tmux";
    args = server_args;
    args.push_back("attach");
    if (!session.empty()) args.insert(args.end(), {"-t", session});
  } else if (mux == "herdr") {
    program = "herdr";
    if (!session.empty()) args = {"--session", session};
  } else {
    co_await ex.write_json_error(http::status::bad_request, "mux must be herdr or tmux");
    co_return;
  }

  // herdr's sidebar, through the remote daemon.
  if (mux == "herdr" && hide_sidebar) {
    std::string mode = *hide_sidebar == "true" ? "hidden" : "compact";
    auto err = co_await herdr::apply_remote_sidebar(streams.hosts, host, mode, session);
    if (post) {
      if (err) {
        co_await ex.write_json_error(http::status::unprocessable_entity, *err);
      } else {
        co_await ex.write_empty(http::status::no_content);
      }
      co_return;
    }
    if (err) zorvi::common::log::warn("gateway pty: herdr sidebar not applied", {{"host", host}, {"mode", mode}, {"err", *err}});
  }
  terminal::PtyStreamRequest request;
  request.host = host;
  request.mux = mux;
  request.session = session;
  request.program = program;
  request.args = std::move(args);
  co_await terminal::serve_pty_stream(streams, ex, request);
}
#pragma GCC diagnostic pop

}  // namespace

void add_pty_route(RouteTable& routes, terminal::StreamContext& streams) {
  routes.add("/v1/pty", [&streams](HttpExchange& ex) { return handle_pty(streams, ex); });
}

}  // namespace zorvi::bridge
