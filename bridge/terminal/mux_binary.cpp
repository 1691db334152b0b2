// Where a multiplexer's executable is: "/v1/mux/binary" answers for this
// machine (part of the route table, though the front door does not admit
// it), and a stream asks the remote daemon before it starts one there.
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cstdlib>
#include <filesystem>

#include "herdr/locate.hpp"
#include "hosts/daemon_request.hpp"
#include "server/server.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::bridge {

namespace {
// Percent-encodes everything but unreserved characters and turns spaces into plus signs, so a
// value cannot add a parameter of its own: "a&b c" becomes "a%26b+c".
std::string query_escape(std::string_view s) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return boost::urls::encode(s, boost::urls::unreserved_chars, opts);
}
}  // namespace

// The mux value selects one of two fixed lookups, so the request never names a file to search for.
// Both lookups report failure as an empty path, which is answered in one place below.
asio::awaitable<void> Server::handle_mux_binary(HttpExchange& ex) {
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
  // Symbolic links are resolved where possible; when that fails, the path as found is still a
  // usable answer.
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  nlohmann::json body = nlohmann::json::object();
  body["os"] = std::string("linux");
  body["path"] = ec ? path : resolved.string();
  co_await ex.write_json(http::status::ok, body);
}

// Asks the host's daemon and returns path and system name. Every failure, from an unknown host to
// a malformed answer, yields a pair of empty strings instead of an exception, so callers need to
// test only the path.
asio::awaitable<std::pair<std::string, std::string>> Server::resolve_remote_mux_binary(const std::string& host,
                                                                                       const std::string& mux) {
  hosts::HostBridge* bridge = hosts.bridge(host);
  if (!bridge) co_return std::pair<std::string, std::string>{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  auto res = co_await hosts::daemon_request(*bridge, http::verb::get, "/v1/mux/binary?mux=" + query_escape(mux),
                                            deadline, 1 << 20);
  if (res.status != 200 || !res.body_complete) co_return std::pair<std::string, std::string>{};
  // With exceptions turned off, bad JSON gives a discarded value, which the object check rejects.
  auto body = nlohmann::json::parse(res.body, nullptr, false);
  if (!body.is_object()) co_return std::pair<std::string, std::string>{};
  // A missing or null field reads as empty, while a value of another type gives nullopt and voids
  // the whole answer. A missing "os" is therefore accepted, but a missing "path" is not.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto path = text("path"), os = text("os");
  // The path ends up in a command, so quotes and shell operators rule it out: "/opt/my tools/tmux"
  // passes, "/opt/a;b/tmux" does not.
  if (!path || !os || path->empty() || path->find_first_of("\"'`$;|&<>\n\r\t") != std::string::npos)
    co_return std::pair<std::string, std::string>{};
  co_return std::pair{*path, *os};
}

}  // namespace zorvi::bridge
