// The reverse proxy under "/hosts/<target>/": each request travels to the
// remote host's daemon over an `ssh -W` pipe, answers stream back as they
// come, and WebSocket upgrades are spliced both ways.
#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "hosts/host_proxy.hpp"

#include "hosts/daemon_request.hpp"
#include "hosts/upstream_request.hpp"
#include "http/path_escape.hpp"

namespace zorvi::bridge::hosts {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using boost::system::error_code;

// Copies one direction until its source ends or fails.
template <class From, class To>
asio::awaitable<void> pump(From& from, To& to) {
  char buf[65536];
  for (;;) {
    error_code ec;
    std::size_t n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) {
      error_code wec;
      co_await asio::async_write(to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, wec));
      if (wec) co_return;
    }
    if (ec) co_return;
  }
}

// Moves `left` bytes of the daemon's answer from the ssh pipe into the
// client's socket inside the kernel: no copy through this process, one call
// per piece. Waits on whichever side is not ready. Leaves `ec` at
// operation_not_supported when the kernel cannot splice these two.
asio::awaitable<void> splice_body(hosts::SshPipeConn& from, tcp::socket& to, std::uint64_t& left, error_code& ec) {
  constexpr std::size_t kMostAtOnce = 1 << 20;
  to.native_non_blocking(true, ec);
  while (!ec && left > 0) {
    ssize_t n = ::splice(from.output_handle(), nullptr, to.native_handle(), nullptr,
                         static_cast<std::size_t>(std::min<std::uint64_t>(left, kMostAtOnce)),
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) {
      ec = asio::error::eof;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EINVAL) {
      ec = asio::error::operation_not_supported;
      break;
    }
    if (errno != EAGAIN) {
      ec = error_code(errno, boost::system::system_category());
      break;
    }
    // Either the pipe is empty or the socket is full: the pipe says which.
    if (from.readable_bytes() == 0) {
      co_await from.async_wait_output(asio::redirect_error(asio::use_awaitable, ec));
    } else {
      co_await to.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    }
  }
}

std::string describe(const error_code& ec) {
  // A pipe closed under a pending read means ssh has exited: the stream ended.
  if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == http::error::partial_message ||
      ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
    return "EOF";
  return ec.message();
}

// Ends when the client closes or resets its connection, closing `conn` so
// the relay's pending read ends too; a client that sends more (a pipelined
// request) is alive, so the watch then waits to be cancelled.
asio::awaitable<void> close_when_client_leaves(tcp::socket& client, std::shared_ptr<hosts::SshPipeConn> conn) {
  co_await asio::this_coro::throw_if_cancelled(false);
  error_code ec;
  co_await client.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;  // cancelled: the answer is complete
  char probe;
  ssize_t n = ::recv(client.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    conn->close();
    co_return;
  }
  asio::steady_timer forever(client.get_executor(), asio::steady_timer::time_point::max());
  co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

bool client_gone(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::broken_pipe || ec == beast::error::timeout;
}

// Bodies move in pieces this large: fewer reads and writes per byte.
constexpr std::size_t kBodyBuffer = 65536;

struct ProxyFailure {
  std::string text;
};

}  // namespace

asio::awaitable<void> handle_host_proxy(HostRegistry& hosts, HttpExchange& ex) {
  // "/hosts/<target>/<rest>"
  std::string_view rest = std::string_view(ex.path).substr(std::string_view("/hosts/").size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) {
    co_await ex.write_json_error(http::status::not_found, "not found");
    co_return;
  }
  std::string target(rest.substr(0, slash));
  std::string remaining(rest.substr(slash + 1));

  hosts::HostBridge* bridge = hosts.bridge(target);
  if (!bridge) {
    co_await ex.write_json_error(http::status::bad_request, "invalid ssh host " + target);
    co_return;
  }
  if (has_control_bytes(remaining)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid path");
    co_return;
  }

  // The request as the remote daemon sees it.
  const auto& in = ex.head();
  bool has_body = ex.parser.content_length().has_value() ? *ex.parser.content_length() > 0 : ex.parser.chunked();
  std::optional<std::uint64_t> content_length;
  if (ex.parser.content_length()) content_length = *ex.parser.content_length();
  http::request<http::buffer_body> out(hosts::upstream_head(
      in, hosts::upstream_target(ex.raw_path, ex.raw_query, target, remaining), bridge->gateway, content_length,
      has_body));

  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<hosts::SshPipeConn> conn;
  beast::flat_buffer up_buffer;
  std::optional<BoundedResponseParser<http::buffer_body>> rp;
  std::optional<ProxyFailure> failure;

  // The client's body is read in pieces and written on as it comes.
  char buf[kBodyBuffer];
  auto read_body_piece = [&](error_code& rec) -> asio::awaitable<std::size_t> {
    std::size_t n = 0;
    while (!rec && n == 0 && !ex.parser.is_done()) {
      ex.parser.get().body().data = buf;
      ex.parser.get().body().size = sizeof buf;
      co_await http::async_read_some(ex.stream, ex.buffer, ex.parser, asio::redirect_error(asio::use_awaitable, rec));
      if (rec == http::error::need_buffer) rec = {};
      n = sizeof buf - ex.parser.get().body().size;
    }
    co_return n;
  };
  // A body that breaks its own framing is refused; a client that went away
  // mid-body has nobody left to answer.
  auto refuse_body = [&](const error_code& rec) -> asio::awaitable<void> {
    ex.keep_alive = false;
    if (conn) conn->close();
    if (!client_gone(rec)) co_await ex.write_json_error(http::status::bad_request, "malformed request body");
  };

  std::size_t first_piece = 0;
  if (has_body) {
    // Beast reads no more than the buffer's free room (512 bytes at first).
    if (ex.buffer.capacity() < kBodyBuffer) ex.buffer.reserve(kBodyBuffer);
    if (beast::iequals(ex.header(http::field::expect), "100-continue")) {
      // The client holds its body back until told to go on; the daemon's own
      // interim answer is not relayed (below), so the bridge gives it here.
      error_code cec;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(ex.stream, asio::buffer(kContinue), asio::redirect_error(asio::use_awaitable, cec));
      if (cec) {
        ex.keep_alive = false;
        co_return;
      }
    }
    // The body's first piece before anything goes upstream: a framing fault
    // at its start is refused while the daemon has seen nothing.
    error_code rec;
    first_piece = co_await read_body_piece(rec);
    if (rec) {
      co_await refuse_body(rec);
      co_return;
    }
  }

  // A reused idle connection may have been closed by the daemon meanwhile:
  // a bodiless request whose repetition is harmless gets one more try on a
  // fresh connection (a POST may have been acted on before the pipe died).
  for (int attempt = 0; attempt < 2; ++attempt) {
    failure.reset();
    bool reused = false;
    try {
      conn = bridge->transport.get(reused);
    } catch (const std::exception& e) {
      failure = ProxyFailure{std::string("dial ssh: ") + e.what()};
      break;
    }
    up_buffer.clear();
    up_buffer.reserve(kBodyBuffer);
    auto fresh_parser = [&] {
      rp.emplace();
      rp->header_limit(1 << 20);
      rp->body_limit(boost::none);
      if (in.method() == http::verb::head) rp->skip(true);
    };
    fresh_parser();

    error_code ec;
    http::request_serializer<http::buffer_body> sr{out};
    out.body().data = nullptr;
    out.body().more = has_body;
    co_await http::async_write_header(*conn, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && has_body) {
      for (std::size_t n = first_piece; !ec && n > 0;) {
        out.body().data = buf;
        out.body().size = n;
        out.body().more = true;
        co_await http::async_write(*conn, sr, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::need_buffer) ec = {};
        if (ec) break;
        error_code rec;
        n = co_await read_body_piece(rec);
        if (rec) {
          co_await refuse_body(rec);
          co_return;
        }
      }
      if (!ec) {
        out.body().data = nullptr;
        out.body().size = 0;
        out.body().more = false;
        co_await http::async_write(*conn, sr, asio::redirect_error(asio::use_awaitable, ec));
      }
    }
    if (ec) {
      conn->close();
      failure = ProxyFailure{"write request: " + describe(ec)};
      if (reused && !has_body && hosts::replayable(in.method())) continue;
      break;
    }

    // The answer's head must come within the transport's limit.
    asio::steady_timer head_limit(executor, bridge->transport.options().response_header_timeout);
    bool timed_out = false;
    head_limit.async_wait([&, c = conn](error_code tec) {
      if (!tec) {
        timed_out = true;
        c->close();
      }
    });
    co_await http::async_read_header(*conn, up_buffer, *rp, asio::redirect_error(asio::use_awaitable, ec));
    // Interim heads ("100 Continue", "103 Early Hints") come before the real
    // one; relaying one as the answer would leave the answer in the pipe.
    while (!ec && rp->get().result_int() / 100 == 1 && rp->get().result() != http::status::switching_protocols) {
      fresh_parser();
      co_await http::async_read_header(*conn, up_buffer, *rp, asio::redirect_error(asio::use_awaitable, ec));
    }
    head_limit.cancel();
    if (ec) {
      conn->close();
      failure = ProxyFailure{timed_out ? "timeout awaiting response headers" : "read response: " + describe(ec)};
      if (reused && !has_body && hosts::replayable(in.method()) && !timed_out && up_buffer.size() == 0) continue;
      break;
    }
    break;
  }

  // No answer: 502 with ssh's own last words when it has said any.
  if (failure) {
    std::string last_error;
    for (int i = 0; i < 6; ++i) {
      last_error = bridge->last_error();
      if (!last_error.empty()) break;
      asio::steady_timer nap(executor, std::chrono::milliseconds(50));
      co_await nap.async_wait(asio::use_awaitable);
    }
    std::string msg = "ssh bridge to " + target + " failed: " + failure->text;
    if (!last_error.empty()) msg += " (" + last_error + ")";
    co_await ex.write_json_error(http::status::bad_gateway, msg);
    co_return;
  }

  const auto& up_head = rp->get().base();
  if (up_head.result() == http::status::switching_protocols) {
    // Joined: the client's connection now belongs to this exchange.
    http::response<http::empty_body> res{http::status::switching_protocols, 11};
    hosts::copy_end_to_end(up_head, res, false);
    std::string up = hosts::upgrade_type(up_head);
    res.set(http::field::connection, "Upgrade");
    if (!up.empty()) res.set(http::field::upgrade, up);
    ex.hijacked = true;
    http::response_serializer<http::empty_body> rs{res};
    error_code ec;
    co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && up_buffer.size() > 0)
      co_await asio::async_write(ex.stream, up_buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && ex.buffer.size() > 0)
      co_await asio::async_write(*conn, ex.buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
    ex.buffer.consume(ex.buffer.size());
    if (!ec) co_await (pump(ex.stream.socket(), *conn) || pump(*conn, ex.stream.socket()));
    conn->close();
    ex.stream.close();
    co_return;
  }

  // Plain answer: status, end-to-end headers, then the body as it arrives.
  http::response<http::buffer_body> res{up_head.result(), 11};
  res.reason(up_head.reason());
  hosts::copy_end_to_end(up_head, res, false);
  bool bodyless = in.method() == http::verb::head || up_head.result() == http::status::no_content ||
                  up_head.result() == http::status::not_modified || up_head.result_int() / 100 == 1;
  if (rp->content_length()) {
    res.content_length(*rp->content_length());
  } else if (!bodyless) {
    res.chunked(true);
  }
  if (in.method() == http::verb::head && up_head.find(http::field::content_length) != up_head.end()) {
    res.set(http::field::content_length, up_head[http::field::content_length]);
  }
  res.keep_alive(ex.keep_alive);
  http::response_serializer<http::buffer_body> rs{res};
  if (bodyless) rs.split(true);
  error_code ec;
  bool body_done = bodyless || rp->is_done();

  if (!body_done && rp->content_length()) {
    // A body of known length needs no parsing: it is copied as it comes, in
    // large reads, and what came with the head leaves with it in one write.
    std::uint64_t left = *rp->content_length();
    std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(left, up_buffer.size()));
    if (first > 0) {
      res.body().data = const_cast<void*>(up_buffer.data().data());
      res.body().size = first;
      res.body().more = left > first;
      co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) ec = {};
    } else {
      // The serializer writes no head when it is given no body bytes.
      co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
    }
    up_buffer.consume(first);
    left -= first;
    auto copy_rest = [&]() -> asio::awaitable<void> {
      co_await asio::this_coro::throw_if_cancelled(false);  // errors come back as codes
      co_await splice_body(*conn, ex.stream.socket(), left, ec);
      // Where the kernel cannot splice these two, the bytes pass through here.
      while (ec == asio::error::operation_not_supported || (!ec && left > 0)) {
        ec = {};
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buf));
        std::size_t n = co_await conn->async_read_some(asio::buffer(buf, want), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        left -= n;
        co_await asio::async_write(ex.stream, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
      }
    };
    // A slow body may not write for a long time: a client that goes away
    // meanwhile must not keep its ssh -W child until the next write.
    if (!ec && left > 0) co_await (copy_rest() || close_when_client_leaves(ex.stream.socket(), conn));
    if (!ec && left > 0) ec = asio::error::operation_aborted;  // the client left
    body_done = !ec;
  } else {
    res.body().data = nullptr;
    res.body().more = !body_done;
    co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
    auto relay_body = [&]() -> asio::awaitable<void> {
      co_await asio::this_coro::throw_if_cancelled(false);  // errors come back as codes
      while (!ec && !rp->is_done()) {
        rp->get().body().data = buf;
        rp->get().body().size = sizeof buf;
        error_code rec;
        co_await http::async_read_some(*conn, up_buffer, *rp, asio::redirect_error(asio::use_awaitable, rec));
        if (rec && rec != http::error::need_buffer) {
          ec = rec;
          break;
        }
        std::size_t n = sizeof buf - rp->get().body().size;
        if (n == 0) continue;
        // Each piece goes on at once: event streams must not wait for more.
        res.body().data = buf;
        res.body().size = n;
        res.body().more = true;
        co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::need_buffer) ec = {};
      }
    };
    // A quiet stream (events) may not write for a long time: a client that
    // goes away meanwhile must not keep its ssh -W child until the next write.
    if (!ec && !body_done) co_await (relay_body() || close_when_client_leaves(ex.stream.socket(), conn));
    if (!ec && !bodyless) {
      res.body().data = nullptr;
      res.body().size = 0;
      res.body().more = false;
      co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) ec = {};
    }
    body_done = !ec && rp->is_done();
  }
  if (ec) {
    ex.keep_alive = false;
    conn->close();
    co_return;
  }
  if (rp->keep_alive() && body_done && up_buffer.size() == 0 && conn->readable_bytes() == 0) {
    bridge->transport.put(std::move(conn));
  } else {
    conn->close();
  }
}

void add_routes(RouteTable& routes, HostRegistry& hosts) {
  routes.add_prefix("/hosts/", [&hosts](HttpExchange& ex) { return handle_host_proxy(hosts, ex); });
}

}  // namespace zorvi::bridge::hosts
