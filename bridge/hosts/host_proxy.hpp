#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/host_registry.hpp"
#include "http/bounded_parser.hpp"
#include "http/route_table.hpp"

namespace zorvi::bridge::hosts {

// The reverse proxy under "/hosts/<target>/<rest>": the request goes to the
// target's daemon as "/<rest>" over an ssh -W pipe; the answer streams back.
boost::asio::awaitable<void> handle_host_proxy(HostRegistry& hosts, HttpExchange& ex);

// "/hosts/" and everything under it.
void add_routes(RouteTable& routes, HostRegistry& hosts);

// The steps of one proxied request, in the order it flows.

// "<target>/<rest>" of a decoded "/hosts/<target>/<rest>"; nullopt when the
// target is empty or nothing follows it.
struct ProxyPath {
  std::string target;
  std::string rest;
};
std::optional<ProxyPath> split_proxy_path(std::string_view path);

// Where a request that got no answer failed, for the replay rule.
struct SendFailure {
  bool reused_pipe = false;  // the pipe came from the idle pool
  bool had_body = false;
  bool while_writing = false;   // else while waiting for the answer's head
  bool timed_out = false;       // the answer's head did not come in time
  bool answer_begun = false;    // some of an answer had come
};
// A pooled pipe may have been closed by the daemon while idle: a bodiless
// GET, HEAD or OPTIONS that it carried gets one more try on a fresh pipe. A
// POST may have been acted on before the pipe died; a late or half answer
// means the daemon is there.
bool may_replay(http::verb method, const SendFailure& failure);

using AnswerParser = BoundedResponseParser<http::buffer_body>;

struct AnswerHead {
  boost::system::error_code ec;
  bool timed_out = false;
};
// Reads the daemon's answer head into a fresh `parser`, skipping interim
// heads ("100 Continue", "103 Early Hints"); "101 Switching Protocols" is an
// answer. The pipe is closed when the head has not come within `limit`.
boost::asio::awaitable<AnswerHead> read_answer_head(SshPipeConn& conn, beast::flat_buffer& buffer,
                                                    std::optional<AnswerParser>& parser, bool head_request,
                                                    std::chrono::milliseconds limit);

// What the proxy needs of a target's host bridge.
struct Upstream {
  std::string gateway;  // the daemon's address as the remote host sees it
  SshTransport& transport;
  std::function<std::string()> last_error;  // ssh's last error line
  // How long a request that got no answer waits for its ssh to report why
  // it ended (a child of ssh may hold its error output open).
  std::chrono::milliseconds exit_reason_wait{300};
};

// Relays the request of `ex` to the daemon behind `upstream` and its answer
// back: a WebSocket upgrade is spliced both ways, a body streams as it comes.
boost::asio::awaitable<void> relay_to_daemon(HttpExchange& ex, const ProxyPath& where, const Upstream& upstream);

}  // namespace zorvi::bridge::hosts
