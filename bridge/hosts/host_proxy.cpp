// The reverse proxy under "/hosts/<target>/": each request travels to the
// remote host's daemon over an `ssh -W` pipe, answers stream back as they
// come, and WebSocket upgrades are spliced both ways.
#include <fcntl.h>
#include <sys/socket.h>

#include <memory>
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
// An answer's head is read into this much room at first; a body parsed here
// gets `kBodyBuffer`.
constexpr std::size_t kHeadBuffer = 8192;

// Room for one body piece, taken only when a body passes through this
// process: a small answer then costs no 64 KiB allocation, whose release
// handed the heap back to the kernel on every request (a brk, a TLB
// shootdown on every core, and page faults on the next request).
class BodyBuffer {
 public:
  char* data() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(kBodyBuffer);
    return bytes_.get();
  }
  static constexpr std::size_t size() { return kBodyBuffer; }

 private:
  std::unique_ptr<char[]> bytes_;
};

// The client's body, read from its connection in pieces and sent on as they
// come; one piece is held at a time.
class ClientBody {
 public:
  ClientBody(HttpExchange& ex, BodyBuffer& buf) : ex_(ex), buf_(buf) {
    auto length = ex.parser.content_length();
    if (length) length_ = *length;
    expected_ = length ? *length > 0 : ex.parser.chunked();
  }

  bool expected() const { return expected_; }
  std::optional<std::uint64_t> length() const { return length_; }
  // The read that failed: a body breaking its framing, or a client gone.
  const error_code& failure() const { return failure_; }
  // The piece read last.
  asio::const_buffer piece() { return asio::buffer(buf_.data(), piece_size_); }

  // A client that asked "Expect: 100-continue" holds its body back until told
  // to go on; the daemon's own interim answer is not relayed, so the bridge
  // gives it. False when the client is gone.
  asio::awaitable<bool> let_it_come() {
    if (!beast::iequals(ex_.header(http::field::expect), "100-continue")) co_return true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    co_await asio::async_write(ex_.stream, asio::buffer(kContinue), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) ex_.keep_alive = false;
    co_return !ec;
  }

  // The next piece; false when the read failed (see `failure`). An empty
  // piece is the body's end.
  asio::awaitable<bool> read_piece() {
    // Beast reads no more than the buffer's free room (512 bytes at first).
    if (ex_.buffer.capacity() < kBodyBuffer) ex_.buffer.reserve(kBodyBuffer);
    piece_size_ = 0;
    while (!failure_ && piece_size_ == 0 && !ex_.parser.is_done()) {
      ex_.parser.get().body().data = buf_.data();
      ex_.parser.get().body().size = buf_.size();
      co_await http::async_read_some(ex_.stream, ex_.buffer, ex_.parser,
                                     asio::redirect_error(asio::use_awaitable, failure_));
      if (failure_ == http::error::need_buffer) failure_ = {};
      piece_size_ = buf_.size() - ex_.parser.get().body().size;
    }
    co_return !failure_;
  }

  // A body that breaks its own framing gets 400; a client that went away
  // mid-body has nobody left to answer.
  asio::awaitable<void> refuse() {
    ex_.keep_alive = false;
    if (!client_gone(failure_)) co_await ex_.write_json_error(http::status::bad_request, "malformed request body");
  }

 private:
  HttpExchange& ex_;
  BodyBuffer& buf_;
  std::optional<std::uint64_t> length_;
  bool expected_ = false;
  std::size_t piece_size_ = 0;
  error_code failure_;
};

// The daemon's side of one request: its pipe and its answer as read so far.
struct DaemonAnswer {
  std::shared_ptr<SshPipeConn> conn;
  beast::flat_buffer buffer;
  std::optional<AnswerParser> parser;
};

// Writes the head, then the body piece by piece (its first piece already
// read), then the body's end. A failed body read leaves its error in `body`.
asio::awaitable<error_code> send_request(SshPipeConn& conn, http::request<http::buffer_body>& out, ClientBody& body) {
  error_code ec;
  http::request_serializer<http::buffer_body> sr{out};
  out.body().data = nullptr;
  out.body().more = body.expected();
  co_await http::async_write_header(conn, sr, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || !body.expected()) co_return ec;
  while (body.piece().size() > 0) {
    out.body().data = const_cast<void*>(body.piece().data());
    out.body().size = body.piece().size();
    out.body().more = true;
    co_await http::async_write(conn, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return ec;
    if (!co_await body.read_piece()) co_return body.failure();
  }
  out.body().data = nullptr;
  out.body().size = 0;
  out.body().more = false;
  co_await http::async_write(conn, sr, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

// Sends the request on a pooled or a new pipe and reads the answer's head,
// with one replay where `may_replay` allows it. Returns why no answer came;
// empty when one did, or when the client's body failed (see `body`).
asio::awaitable<std::string> send_with_replay(const Upstream& up, http::request<http::buffer_body>& out,
                                              ClientBody& body, bool head_request, DaemonAnswer& answer) {
  std::string failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    failure.clear();
    SendFailure how;
    how.had_body = body.expected();
    try {
      answer.conn = up.transport.get(how.reused_pipe);
    } catch (const std::exception& e) {
      answer.conn.reset();
      failure = std::string("dial ssh: ") + e.what();
      co_return failure;
    }
    answer.buffer.clear();
    answer.buffer.reserve(kHeadBuffer);

    error_code ec = co_await send_request(*answer.conn, out, body);
    if (body.failure()) {
      answer.conn->close();
      co_return failure;
    }
    if (ec) {
      answer.conn->close();
      failure = "write request: " + describe(ec);
      how.while_writing = true;
      if (may_replay(out.method(), how)) continue;
      co_return failure;
    }

    AnswerHead head = co_await read_answer_head(*answer.conn, answer.buffer, answer.parser, head_request,
                                                up.transport.options().response_header_timeout);
    if (!head.ec) co_return failure;  // empty: answered
    answer.conn->close();
    failure = head.timed_out ? "timeout awaiting response headers" : "read response: " + describe(head.ec);
    how.timed_out = head.timed_out;
    how.answer_begun = answer.buffer.size() > 0;
    if (may_replay(out.method(), how)) continue;
    co_return failure;
  }
  co_return failure;
}

// No answer: 502 with ssh's own last words when it has said any.
asio::awaitable<void> refuse_bad_gateway(HttpExchange& ex, std::string_view target, const std::string& failure,
                                         const Upstream& up, SshPipeConn* conn) {
  if (conn) co_await conn->exit_reported(up.exit_reason_wait);
  std::string last_error = up.last_error ? up.last_error() : std::string();
  std::string msg = "ssh bridge to " + std::string(target) + " failed: " + failure;
  if (!last_error.empty()) msg += " (" + last_error + ")";
  co_await ex.write_json_error(http::status::bad_gateway, msg);
}

// "101 Switching Protocols": the client's connection now belongs to this
// exchange, and bytes pass both ways until either side ends.
asio::awaitable<void> join_upgrade(HttpExchange& ex, DaemonAnswer& answer) {
  const auto& up_head = answer.parser->get().base();
  http::response<http::empty_body> res{http::status::switching_protocols, 11};
  copy_end_to_end(up_head, res, false);
  std::string up = upgrade_type(up_head);
  res.set(http::field::connection, "Upgrade");
  if (!up.empty()) res.set(http::field::upgrade, up);
  ex.hijacked = true;
  http::response_serializer<http::empty_body> rs{res};
  error_code ec;
  co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
  if (!ec && answer.buffer.size() > 0)
    co_await asio::async_write(ex.stream, answer.buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec && ex.buffer.size() > 0)
    co_await asio::async_write(*answer.conn, ex.buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
  ex.buffer.consume(ex.buffer.size());
  if (!ec) co_await (pump(ex.stream.socket(), *answer.conn) || pump(*answer.conn, ex.stream.socket()));
  answer.conn->close();
  ex.stream.close();
}

// A body of known length needs no parsing: it is copied as it comes, in large
// reads, and what came with the head leaves with it in one write.
asio::awaitable<error_code> copy_sized_body(HttpExchange& ex, DaemonAnswer& answer,
                                            http::response<http::buffer_body>& res,
                                            http::response_serializer<http::buffer_body>& rs, BodyBuffer& buf) {
  error_code ec;
  std::uint64_t left = *answer.parser->content_length();
  std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(left, answer.buffer.size()));
  if (first > 0) {
    res.body().data = const_cast<void*>(answer.buffer.data().data());
    res.body().size = first;
    res.body().more = left > first;
    co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
  } else {
    // The serializer writes no head when it is given no body bytes.
    co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
  }
  answer.buffer.consume(first);
  left -= first;
  auto copy_rest = [&]() -> asio::awaitable<void> {
    co_await asio::this_coro::throw_if_cancelled(false);  // errors come back as codes
    co_await splice_body(*answer.conn, ex.stream.socket(), left, ec);
    // Where the kernel cannot splice these two, the bytes pass through here.
    while (ec == asio::error::operation_not_supported || (!ec && left > 0)) {
      ec = {};
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      std::size_t n =
          co_await answer.conn->async_read_some(asio::buffer(buf.data(), want), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      left -= n;
      co_await asio::async_write(ex.stream, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    }
  };
  // A slow body may not write for a long time: a client that goes away
  // meanwhile must not keep its ssh -W child until the next write.
  if (!ec && left > 0) co_await (copy_rest() || close_when_client_leaves(ex.stream.socket(), answer.conn));
  if (!ec && left > 0) ec = asio::error::operation_aborted;  // the client left
  co_return ec;
}

// Any other body (chunked, or ended by the daemon closing) is parsed and each
// piece goes on at once: event streams must not wait for more.
asio::awaitable<error_code> relay_parsed_body(HttpExchange& ex, DaemonAnswer& answer,
                                              http::response<http::buffer_body>& res,
                                              http::response_serializer<http::buffer_body>& rs, BodyBuffer& buf,
                                              bool bodyless) {
  error_code ec;
  auto& rp = *answer.parser;
  res.body().data = nullptr;
  res.body().more = !bodyless && !rp.is_done();
  co_await http::async_write_header(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
  auto relay_body = [&]() -> asio::awaitable<void> {
    co_await asio::this_coro::throw_if_cancelled(false);  // errors come back as codes
    // Beast reads no more than the buffer's free room.
    answer.buffer.reserve(kBodyBuffer);
    while (!ec && !rp.is_done()) {
      rp.get().body().data = buf.data();
      rp.get().body().size = buf.size();
      error_code rec;
      co_await http::async_read_some(*answer.conn, answer.buffer, rp, asio::redirect_error(asio::use_awaitable, rec));
      if (rec && rec != http::error::need_buffer) {
        ec = rec;
        break;
      }
      std::size_t n = buf.size() - rp.get().body().size;
      if (n == 0) continue;
      res.body().data = buf.data();
      res.body().size = n;
      res.body().more = true;
      co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) ec = {};
    }
  };
  // A quiet stream (events) may not write for a long time: a client that
  // goes away meanwhile must not keep its ssh -W child until the next write.
  if (!ec && !bodyless && !rp.is_done())
    co_await (relay_body() || close_when_client_leaves(ex.stream.socket(), answer.conn));
  if (!ec && !bodyless) {
    res.body().data = nullptr;
    res.body().size = 0;
    res.body().more = false;
    co_await http::async_write(ex.stream, rs, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
  }
  co_return ec;
}

// A plain answer: status, end-to-end headers, then the body as it arrives.
// The pipe goes back to the pool when the answer ended cleanly on it.
asio::awaitable<void> relay_answer(HttpExchange& ex, DaemonAnswer& answer, bool head_request, SshTransport& transport,
                                   BodyBuffer& buf) {
  auto& rp = *answer.parser;
  const auto& up_head = rp.get().base();
  http::response<http::buffer_body> res{up_head.result(), 11};
  res.reason(up_head.reason());
  copy_end_to_end(up_head, res, false);
  bool bodyless = head_request || up_head.result() == http::status::no_content ||
                  up_head.result() == http::status::not_modified || up_head.result_int() / 100 == 1;
  if (rp.content_length()) {
    res.content_length(*rp.content_length());
  } else if (!bodyless) {
    res.chunked(true);
  }
  if (head_request && up_head.find(http::field::content_length) != up_head.end()) {
    res.set(http::field::content_length, up_head[http::field::content_length]);
  }
  res.keep_alive(ex.keep_alive);
  http::response_serializer<http::buffer_body> rs{res};
  if (bodyless) rs.split(true);

  bool sized = !bodyless && !rp.is_done() && rp.content_length();
  error_code ec;
  if (sized) {
    ec = co_await copy_sized_body(ex, answer, res, rs, buf);
  } else {
    ec = co_await relay_parsed_body(ex, answer, res, rs, buf, bodyless);
  }
  if (ec) {
    ex.keep_alive = false;
    answer.conn->close();
    co_return;
  }
  bool body_done = sized || rp.is_done();
  if (rp.keep_alive() && body_done && answer.buffer.size() == 0 && answer.conn->readable_bytes() == 0) {
    transport.put(std::move(answer.conn));
  } else {
    answer.conn->close();
  }
}

}  // namespace

std::optional<ProxyPath> split_proxy_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/hosts/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return ProxyPath{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

bool may_replay(http::verb method, const SendFailure& failure) {
  if (!failure.reused_pipe || failure.had_body || !replayable(method)) return false;
  return failure.while_writing || (!failure.timed_out && !failure.answer_begun);
}

asio::awaitable<AnswerHead> read_answer_head(SshPipeConn& conn, beast::flat_buffer& buffer,
                                             std::optional<AnswerParser>& parser, bool head_request,
                                             std::chrono::milliseconds limit) {
  auto fresh_parser = [&] {
    parser.emplace();
    parser->header_limit(1 << 20);
    parser->body_limit(boost::none);
    if (head_request) parser->skip(true);
  };
  AnswerHead head;
  // Shared with the timer's handler, which may run after this frame is gone.
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer head_limit(conn.get_executor(), limit);
  head_limit.async_wait([timed_out, c = conn.shared_from_this()](error_code ec) {
    if (ec) return;
    *timed_out = true;
    c->close();
  });
  fresh_parser();
  co_await http::async_read_header(conn, buffer, *parser, asio::redirect_error(asio::use_awaitable, head.ec));
  // Interim heads come before the real one; relaying one as the answer
  // would leave the answer in the pipe.
  while (!head.ec && parser->get().result_int() / 100 == 1 &&
         parser->get().result() != http::status::switching_protocols) {
    fresh_parser();
    co_await http::async_read_header(conn, buffer, *parser, asio::redirect_error(asio::use_awaitable, head.ec));
  }
  head_limit.cancel();
  head.timed_out = *timed_out;
  co_return head;
}

asio::awaitable<void> relay_to_daemon(HttpExchange& ex, const ProxyPath& where, const Upstream& up) {
  BodyBuffer buf;
  ClientBody body(ex, buf);
  bool head_request = ex.method() == http::verb::head;
  http::request<http::buffer_body> out(
      upstream_head(ex.head(), upstream_target(ex.raw_path, ex.raw_query, where.target, where.rest), up.gateway,
                    body.length(), body.expected()));

  // The body's first piece comes before anything goes upstream: a framing
  // fault at its start is refused while the daemon has seen nothing.
  if (body.expected()) {
    if (!co_await body.let_it_come()) co_return;
    if (!co_await body.read_piece()) {
      co_await body.refuse();
      co_return;
    }
  }

  DaemonAnswer answer;
  std::string failure = co_await send_with_replay(up, out, body, head_request, answer);
  if (body.failure()) {
    co_await body.refuse();
    co_return;
  }
  if (!failure.empty()) {
    co_await refuse_bad_gateway(ex, where.target, failure, up, answer.conn.get());
    co_return;
  }

  if (answer.parser->get().result() == http::status::switching_protocols) {
    co_await join_upgrade(ex, answer);
    co_return;
  }
  co_await relay_answer(ex, answer, head_request, up.transport, buf);
}

asio::awaitable<void> handle_host_proxy(HostRegistry& hosts, HttpExchange& ex) {
  std::optional<ProxyPath> where = split_proxy_path(ex.path);
  if (!where) {
    co_await ex.write_json_error(http::status::not_found, "not found");
    co_return;
  }
  HostBridge* bridge = hosts.bridge(where->target);
  if (!bridge) {
    std::string msg = "invalid ssh host " + where->target;
    co_await ex.write_json_error(http::status::bad_request, msg);
    co_return;
  }
  if (has_control_bytes(where->rest)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid path");
    co_return;
  }
  Upstream up{bridge->gateway, bridge->transport, [bridge] { return bridge->last_error(); }};
  co_await relay_to_daemon(ex, *where, up);
}

void add_routes(RouteTable& routes, HostRegistry& hosts) {
  routes.add_prefix("/hosts/", [&hosts](HttpExchange& ex) { return handle_host_proxy(hosts, ex); });
}

}  // namespace zorvi::bridge::hosts
