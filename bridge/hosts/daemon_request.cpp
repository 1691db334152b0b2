/*
 * Sends one HTTP request without a body to a host's daemon over a pipe from the bridge's transport
 * and returns the status and body. A timer closes the pipe at the deadline, and the pipe goes back
 * only when it is fit for another request. Timeouts and failures before the response header is
 * read give status 0 with an error text; a body that breaks off keeps the status but leaves
 * body_complete false.
 */
#include "hosts/daemon_request.hpp"

#include "http/bounded_parser.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorvi::bridge::hosts {

using boost::system::error_code;

bool replayable(http::verb method) {
  return method == http::verb::get || method == http::verb::head || method == http::verb::options;
}

asio::awaitable<DaemonResponse> daemon_request(HostBridge& bridge, http::verb method, const std::string& target,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::size_t body_limit) {
  auto executor = co_await asio::this_coro::executor;
  std::string url = "http://" + bridge.gateway + target;
  std::string verb(http::to_string(method));
  verb = verb.substr(0, 1) + [&] {
    std::string rest = verb.substr(1);
    for (auto& c : rest) c = char(std::tolower(static_cast<unsigned char>(c)));
    return rest;
  }();
  auto fail = [&](const std::string& why) { return DaemonResponse{0, {}, false, verb + " \"" + url + "\": " + why}; };

  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = false;
    std::shared_ptr<SshPipeConn> conn;
    try {
      conn = bridge.transport.get(reused);
    } catch (const std::exception& e) {
      co_return fail(std::string("dial ssh: ") + e.what());
    }
    bool timed_out = false;
    asio::steady_timer limit(executor, deadline);
    limit.async_wait([&timed_out, conn](error_code ec) {
      if (!ec) {
        timed_out = true;
        // Closing the pipe makes the pending read or write end with an error; timed_out tells this
        // case from others.
        conn->close();
      }
    });
    http::request<http::empty_body> req{method, target, 11};
    req.set(http::field::host, bridge.gateway);
    error_code ec;
    co_await http::async_write(*conn, req, asio::redirect_error(asio::use_awaitable, ec));
    beast::flat_buffer buf;
    BoundedResponseParser<http::string_body> parser;
    parser.body_limit(boost::none);  // a long body only spoils the body, not the status
    if (!ec) co_await http::async_read_header(*conn, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      limit.cancel();
      conn->close();
      // Tested before the retry, since a pipe closed by the timer could otherwise pass for a stale
      // one.
      if (timed_out) co_return fail("context deadline exceeded");
      if (reused && buf.size() == 0 && replayable(method)) continue;  // a stale idle pipe: one more try
      co_return fail(ec.message());
    }
    DaemonResponse out;
    out.status = parser.get().result_int();
    parser.body_limit(body_limit);
    co_await http::async_read(*conn, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
    // Stopped before the pipe goes back, or the timer could close it under a later request.
    limit.cancel();
    out.body = parser.get().body();
    out.body_complete = !ec;
    if (timed_out) co_return fail("context deadline exceeded");
    // Leftover bytes or a half-read body would be taken for the start of the next answer, so such
    // a pipe is closed.
    if (!ec && parser.keep_alive() && buf.size() == 0) {
      bridge.transport.put(std::move(conn));
    } else {
      conn->close();
    }
    co_return out;
  }
  // Reached when the second attempt met a stale pipe as well.
  co_return fail("EOF");
}

}  // namespace zorvi::bridge::hosts
