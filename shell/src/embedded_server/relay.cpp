#include "relay.hpp"

#include <sys/ioctl.h>

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "answer_head.hpp"
#include "body_framing.hpp"
#include "kept_upstream.hpp"
#include "relay_head.hpp"
#include "response.hpp"
#include "static_files.hpp"
#include "upstream_connect.hpp"
#include "request_head.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

auto use_ec(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// "IP:port" or "[IPv6]:port".
std::optional<tcp::endpoint> parse_address(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  std::string_view digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  error_code ec;
  auto address = asio::ip::make_address(std::string(host), ec);
  if (ec || port > 65535) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

enum class Ending { upstream_silent, client_gone, bad_body, bad_answer };

// Client bytes held while a WebSocket waits for the upstream's switch: past
// this the client is not read until the switch is decided and the held
// bytes have gone upstream, so a client cannot make the relay buffer without
// end while the upstream is slow to answer.
constexpr std::size_t kHeldLimit = 65536;

// One relayed exchange, shared by its two copy directions and its watch.
struct Exchange {
  tcp::socket& client;
  tcp::socket& upstream;
  const RelayLimits& limits;
  std::chrono::steady_clock::time_point silent_after;
  asio::steady_timer watch;
  BodyFraming framing;
  AnswerHeads heads;
  // A WebSocket's client bytes are held until the upstream's answer head
  // says whether it switched protocols.
  bool upgrade = false;
  std::optional<bool> switched;
  std::string held;       // client bytes waiting for the switch
  bool flushing = false;  // the held bytes are being written upstream
  // Wakes the client's direction when it waits for room in `held`.
  asio::steady_timer room;
  bool client_eof_pending = false;
  int running = 2;
  // Watch handlers not yet run, even cancelled ones: one whose time came just
  // as the exchange ended still runs, and must find the exchange there.
  int watch_handlers = 0;
  bool over = false;
  bool answered = false;     // the upstream has sent something
  bool told_client = false;  // something of the answer went to the client
  bool client_done = false;  // the client has stopped sending
  std::optional<Ending> ending;
};

// The client's direction may read again: the held bytes have room.
bool may_read_client(const Exchange& x) {
  return !x.upgrade || x.held.size() < kHeldLimit || (x.switched.has_value() && !x.flushing) || x.ending;
}

void decide_switch(Exchange& x, bool switched) {
  if (x.switched) return;
  x.switched = switched;
  x.room.cancel();
  if (switched) return;
  x.held.clear();
  // The client's end of input waited for the held bytes, which are dropped.
  error_code ignored;
  if (x.client_eof_pending) x.upstream.shutdown(tcp::socket::shutdown_send, ignored);
}

// The first look after the client stopped sending: most clients stop once
// their answer is complete, and the exchange ends before anything is asked.
constexpr auto kFirstGoneCheck = std::chrono::milliseconds(20);

void arm_watch(Exchange& x, std::optional<std::chrono::milliseconds> gone_check = std::nullopt);

// Ends the exchange when the upstream stays silent past its limit (the
// client's read is cancelled so that it can still get 504), or when the
// client that stopped sending has closed its socket for good.
void look_at(Exchange& x) {
  if (x.over || x.running == 0 || x.ending) return;
  if (!x.answered && std::chrono::steady_clock::now() >= x.silent_after) {
    x.ending = Ending::upstream_silent;
    error_code ignored;
    x.upstream.close(ignored);
    x.client.cancel(ignored);
    x.room.cancel();
    decide_switch(x, false);
    return;
  }
  if (x.client_done && x.limits.client_gone && x.limits.client_gone()) {
    x.ending = Ending::client_gone;
    error_code ignored;
    x.upstream.close(ignored);
    x.client.close(ignored);
    x.room.cancel();
    return;
  }
  arm_watch(x);
}

// Wakes for the answer limit while the upstream has said nothing, and every
// `gone_check` (the limits' own when none) while the client has stopped
// sending; not at all otherwise.
void arm_watch(Exchange& x, std::optional<std::chrono::milliseconds> gone_check) {
  auto now = std::chrono::steady_clock::now();
  const std::chrono::milliseconds period = gone_check.value_or(x.limits.gone_check);
  std::optional<std::chrono::steady_clock::time_point> wake;
  if (!x.answered) wake = x.silent_after;
  if (x.client_done) wake = std::min(wake.value_or(now + period), now + period);
  if (!wake || x.running == 0) {
    x.watch.cancel();
    return;
  }
  x.watch.expires_at(*wake);
  ++x.watch_handlers;
  x.watch.async_wait([&x](error_code ec) {
    --x.watch_handlers;
    if (!ec) look_at(x);
  });
}

// Upstream to client: watches for the first byte (the answer limit) and
// passes the answer heads through their filter, which decides a WebSocket's
// switch. Answers what may go to the client; `out` holds it when the filter
// had to change or hold anything.
std::string_view note_upstream_bytes(Exchange& x, std::string_view data, std::string& out) {
  if (!x.answered) {
    x.answered = true;
    arm_watch(x);
  }
  if (x.heads.state() == AnswerHeads::State::body) return data;
  out.clear();
  x.heads.take(data, out);
  if (x.heads.state() == AnswerHeads::State::bad) {
    x.ending = Ending::bad_answer;
    error_code ignored;
    x.upstream.close(ignored);
    x.client.cancel(ignored);
    x.room.cancel();
    decide_switch(x, false);
    return {};
  }
  if (x.upgrade && x.heads.state() == AnswerHeads::State::body) decide_switch(x, x.heads.status() == 101);
  return out;
}

// What of the client's bytes may go upstream: exactly the declared body of
// the one request, or for a WebSocket everything once it switched.
std::string_view forwardable(Exchange& x, std::string_view data) {
  if (x.upgrade) {
    if (x.switched == false) return {};
    if (x.switched && !x.flushing) return data;
    x.held.append(data);
    return {};
  }
  return data.substr(0, x.framing.take(data));
}

// The upstream has ended its answer to the one request, and the client has
// sent nothing after it: closing both sockets cuts nothing off (a close with
// unread bytes would reset the connection, and the client could lose the end
// of its answer).
bool answered_in_full(Exchange& x) {
  if (x.upgrade || x.running != 2 || x.framing.state() != BodyFraming::State::done) return false;
  int unread = 0;
  return ::ioctl(x.client.native_handle(), FIONREAD, &unread) == 0 && unread == 0;
}

// One direction of the copy. On EOF the other side's sending half is shut
// down, unless the other direction has ended too: then both sockets close at
// once and the close sends the same FIN. On an error both sockets close so
// the other direction ends too.
asio::awaitable<error_code> pump(tcp::socket& from, tcp::socket& to, Exchange& x) {
  const bool from_client = &from == &x.client;
  std::array<char, 8192> buffer;
  std::string filtered;
  for (;;) {
    error_code ec;
    while (from_client && !may_read_client(x)) {
      x.room.expires_at(asio::steady_timer::time_point::max());
      co_await x.room.async_wait(use_ec(ec));
    }
    ec = {};
    if (from_client && x.ending && x.ending != Ending::bad_body) {
      // The watch or the answer filter ended the exchange meanwhile.
      --x.running;
      co_return error_code{};
    }
    std::size_t n = co_await from.async_read_some(asio::buffer(buffer), use_ec(ec));
    if (ec && x.running == 0) co_return error_code{};  // the other direction closed both: all done
    if (ec == asio::error::eof && !from_client && answered_in_full(x)) {
      // Nothing more can pass either way: the close ends the client's
      // answer with the same FIN a shutdown would send.
      x.running = 0;
      error_code ignored;
      to.close(ignored);
      from.close(ignored);
      co_return error_code{};
    }
    if (ec == asio::error::eof && from_client && x.upgrade && !x.held.empty() && !x.switched) {
      // The held bytes go first, if the upstream switches: it passes the end
      // on after them.
      --x.running;
      x.client_eof_pending = true;
      x.client_done = true;
      arm_watch(x, kFirstGoneCheck);
      co_return error_code{};
    }
    if (ec == asio::error::eof) {
      if (--x.running > 0) to.shutdown(tcp::socket::shutdown_send, ec);
      if (from_client) {
        x.client_done = true;
        arm_watch(x, kFirstGoneCheck);  // has the client gone altogether, or does it wait for the answer?
      } else {
        decide_switch(x, false);
      }
      co_return error_code{};
    }
    std::string_view data(buffer.data(), ec ? 0 : n);
    if (!ec && !from_client) {
      bool deciding = x.upgrade && !x.switched;
      data = note_upstream_bytes(x, data, filtered);
      if (x.ending == Ending::bad_answer) {
        --x.running;
        co_return error_code{};
      }
      if (deciding && x.switched == true) {
        // The switch is through: what the client sent meanwhile goes first.
        x.flushing = true;
        while (!ec && !x.held.empty()) {
          std::string chunk = std::move(x.held);
          x.held.clear();
          co_await asio::async_write(from, asio::buffer(chunk), use_ec(ec));
        }
        x.flushing = false;
        x.room.cancel();
        error_code ignored;
        if (!ec && x.client_eof_pending) from.shutdown(tcp::socket::shutdown_send, ignored);
      }
    }
    if (!ec && from_client) {
      data = forwardable(x, data);
      if (x.framing.state() == BodyFraming::State::bad && !x.ending) {
        // The head is upstream already; a cut-off body gets no answer from
        // there, so the client hears 400 from us.
        x.ending = Ending::bad_body;
        error_code ignored;
        x.upstream.close(ignored);
        --x.running;
        co_return error_code{};
      }
    }
    if (!ec && !data.empty()) {
      if (!from_client) x.told_client = true;
      co_await asio::async_write(to, asio::buffer(data), use_ec(ec));
    }
    if (ec) {
      --x.running;
      if (!from_client) decide_switch(x, false);
      // The watch ended the exchange: it has closed what needs closing.
      if (!x.ending) {
        error_code ignored;
        from.close(ignored);
        to.close(ignored);
      }
      co_return ec;
    }
  }
}

// Copies until both sides have stopped sending, the client has gone, or the
// upstream stayed silent past its limit (then the client gets 504).
asio::awaitable<error_code> copy_both_ways(tcp::socket& client, tcp::socket& upstream, const RelayLimits& limits,
                                           BodyFraming framing, bool upgrade, std::string held,
                                           bool sandbox_answers) {
  Exchange x{client,
             upstream,
             limits,
             std::chrono::steady_clock::now() + limits.answer,
             asio::steady_timer(client.get_executor()),
             std::move(framing),
             AnswerHeads(sandbox_answers),
             upgrade,
             std::nullopt,
             {},
             false,
             asio::steady_timer(client.get_executor())};
  x.held = std::move(held);
  arm_watch(x);
  using namespace asio::experimental::awaitable_operators;
  auto copy = pump(client, upstream, x) && pump(upstream, client, x);
  auto [up, down] = co_await std::move(copy);
  x.over = true;
  x.watch.cancel();
  x.room.cancel();
  while (x.watch_handlers > 0) co_await asio::post(client.get_executor(), asio::use_awaitable);
  if (x.ending == Ending::client_gone) co_return error_code{};
  if (x.ending == Ending::bad_body) {
    if (x.answered || !client.is_open()) co_return error_code{};
    co_return co_await write_response(client, 400, application_json, json_error_body("malformed request body"),
                                      false);
  }
  if (x.ending == Ending::bad_answer) {
    if (x.told_client || !client.is_open()) co_return asio::error::invalid_argument;
    std::string body = json_error_body("gateway unavailable: the upstream's answer is not HTTP/1.x");
    co_return co_await write_response(client, 502, application_json, body, false);
  }
  if (x.ending == Ending::upstream_silent) {
    if (!client.is_open()) co_return error_code{};
    std::string body = json_error_body("gateway timeout: no answer within " + describe_limit(limits.answer));
    co_return co_await write_response(client, 504, application_json, body, false);
  }
  // A direction aborted because the other failed reports that other error.
  for (error_code e : {up, down})
    if (e && e != asio::error::operation_aborted && e != asio::error::bad_descriptor) co_return e;
  co_return error_code{};
}

}  // namespace

std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

// The request line's version is HTTP/1.1: the daemon keeps such a
// connection open unless it says otherwise.
bool is_http11(std::string_view head) {
  std::string_view line = head.substr(0, head.find("\r\n"));
  return line.ends_with(" HTTP/1.1");
}

// Sent twice, such a request does no more than once: it may be replayed on a
// new connection when a kept one turns out closed.
bool is_replayable(std::string_view head, std::string_view body) {
  if (!body.empty()) return false;
  std::string_view method = head.substr(0, head.find(' '));
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

asio::awaitable<error_code> relay_request(ClientSocket& client_end, const RelayRequest& request,
                                          const tcp::endpoint& daemon, const std::optional<BridgeEndpoint>& bridge,
                                          const RelayLimits& limits, UpstreamPool* pool) {
  bool upgrade = wants_upgrade(request.head);
  // Only the one request goes upstream: the declared body and nothing after
  // it; a WebSocket's early bytes wait for the upstream's switch.
  BodyFraming framing = BodyFraming::for_head(upgrade ? std::string_view{} : request.head);
  std::string_view first_body = upgrade ? std::string_view{} : request.body_start.substr(0, framing.take(request.body_start));
  std::string held = upgrade ? std::string(request.body_start) : std::string();
  if (framing.state() == BodyFraming::State::bad) {
    if (error_code ec = client_end.enter_loop()) co_return ec;
    co_return co_await write_response(client_end.socket(), 400, application_json, json_error_body("malformed request body"),
                                      false);
  }
  std::string head;
  OpenedUpstream opened;
  if (pool && !upgrade && framing.state() == BodyFraming::State::done && is_http11(request.head)) {
    head = rewrite_head(request.head, first_body, false, nullptr, true);
    KeptExchange kept =
        co_await relay_over_kept_upstream(client_end, head, is_replayable(request.head, first_body), request.head_only,
                                          request.sandbox_answers, daemon, limits, *pool);
    if (!kept.no_daemon) co_return kept.error;
    opened.connect_error = kept.connect_error;
  } else {
    head = rewrite_head(request.head, first_body, upgrade, nullptr);
    opened =
        co_await open_upstream(daemon, head, limits.connect, limits.daemon_admit, asio::error::connection_refused);
  }
  std::string failure;
  if (opened.connect_error && is_bridge_eligible(request.target)) {
    auto address = bridge ? parse_address(bridge->address) : std::nullopt;
    if (!address) {
      failure = bridge ? "invalid bridge address " + bridge->address : "no bridge is running";
    } else {
      head = rewrite_head(request.head, first_body, upgrade, &bridge->token);
      opened = co_await open_upstream(*address, head, limits.connect);
    }
  }
  if (opened.connect_error && failure.empty()) failure = opened.connect_error.message();
  if (error_code ec = client_end.enter_loop()) co_return ec;
  tcp::socket& client = client_end.socket();
  if (!failure.empty()) {
    std::string body = json_error_body("gateway unavailable: " + failure);
    co_return co_await write_response(client, 502, application_json, body, false);
  }
  if (opened.write_error) co_return opened.write_error;

  co_return co_await copy_both_ways(client, *opened.socket, limits, std::move(framing), upgrade, std::move(held),
                                    request.sandbox_answers);
}

}  // namespace zorvi::shell
