// Where a multiplexer's executable is on a remote host: a stream asks the
// host's daemon before it starts one there.
#include "terminal/remote_mux_binary.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "hosts/daemon_request.hpp"

namespace zorvi::bridge::terminal {

namespace {
// Percent-encodes what is outside the unreserved set and writes a space as "+", so a name such as
// "a&b" travels as "a%26b" and stays one query value.
std::string query_escape(std::string_view s) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return boost::urls::encode(s, boost::urls::unreserved_chars, opts);
}
}  // namespace

asio::awaitable<std::pair<std::string, std::string>> resolve_remote_mux_binary(hosts::HostRegistry& hosts,
                                                                               const std::string& host,
                                                                               const std::string& mux) {
  hosts::HostBridge* bridge = hosts.bridge(host);
  if (!bridge) co_return std::pair<std::string, std::string>{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  auto res = co_await hosts::daemon_request(*bridge, http::verb::get, "/v1/mux/binary?mux=" + query_escape(mux),
                                            deadline, 1 << 20);
  // A 200 whose body was cut short counts as no answer, the same as any other status.
  if (res.status != 200 || !res.body_complete) co_return std::pair<std::string, std::string>{};
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // next check covers both cases.
  auto body = nlohmann::json::parse(res.body, nullptr, false);
  if (!body.is_object()) co_return std::pair<std::string, std::string>{};
  // An absent or null member reads as an empty string, while any other non-string gives nullopt
  // and rejects the whole reply.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto path = text("path"), os = text("os");
  // A space is allowed because `remote_mux_command` can carry it. An empty `os` also passes, and
  // that function then treats the host as not Windows.
  if (!path || !os || path->empty() || path->find_first_of("\"'`$;|&<>\n\r\t") != std::string::npos)
    co_return std::pair<std::string, std::string>{};
  co_return std::pair{*path, *os};
}

}  // namespace zorvi::bridge::terminal
