#include "relay.hpp"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "relay_head.hpp"
#include "response.hpp"
#include "static_files.hpp"
#include "upstream_connect.hpp"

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

// One relayed exchange, shared by its two copy directions and its watch.
struct Exchange {
  tcp::socket& client;
  tcp::socket& upstream;
  asio::steady_timer watch;
  int running = 2;
  bool answered = false;     // the upstream has sent something
  bool client_done = false;  // the client has stopped sending
};

// One direction of the copy. On EOF the other side's sending half is shut
// down, unless the other direction has ended too: then both sockets close at
// once and the close sends the same FIN. On an error both sockets close so
// the other direction ends too.
asio::awaitable<error_code> pump(tcp::socket& from, tcp::socket& to, Exchange& x) {
  const bool from_client = &from == &x.client;
  std::array<char, 8192> buffer;
  for (;;) {
    error_code ec;
    std::size_t n = co_await from.async_read_some(asio::buffer(buffer), use_ec(ec));
    if (ec == asio::error::eof) {
      if (--x.running > 0) to.shutdown(tcp::socket::shutdown_send, ec);
      if (from_client) {
        x.client_done = true;
        x.watch.cancel();  // look at once whether the client is still there
      }
      co_return error_code{};
    }
    if (!ec && !from_client) x.answered = true;
    if (!ec) co_await asio::async_write(to, asio::buffer(buffer.data(), n), use_ec(ec));
    if (ec) {
      --x.running;
      // Cancelled: whoever cancelled decides what becomes of the sockets.
      if (ec != asio::error::operation_aborted) {
        error_code ignored;
        from.close(ignored);
        to.close(ignored);
      }
      co_return ec;
    }
  }
}

enum class Ending { upstream_silent, client_gone };

std::string describe(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

constexpr auto kGoneCheck = std::chrono::seconds(1);

// Ends the exchange when the upstream stays silent past the limit, or when
// the client that stopped sending has closed its socket. Never ends on its
// own otherwise; the copy finishing cancels it.
asio::awaitable<Ending> watch_exchange(Exchange& x, const RelayLimits& limits) {
  const auto silent_after = std::chrono::steady_clock::now() + limits.answer;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (!x.answered && now >= silent_after) co_return Ending::upstream_silent;
    if (x.client_done && limits.client_gone && limits.client_gone()) co_return Ending::client_gone;
    auto wake = now + std::chrono::hours(24);
    if (!x.answered) wake = silent_after;
    if (x.client_done) wake = std::min(wake, now + kGoneCheck);
    x.watch.expires_at(wake);
    error_code ec;
    co_await x.watch.async_wait(use_ec(ec));
    // Cancelled by the copy ending (then nothing is running any more), or
    // woken early by the client's EOF.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return Ending::client_gone;
  }
}

// open_upstream within `limit`; a connect that takes longer counts as failed.
asio::awaitable<OpenedUpstream> open_within(const tcp::endpoint& to, std::string_view first,
                                            std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  using namespace asio::experimental::awaitable_operators;
  auto raced = open_upstream(to, first) || timer.async_wait(asio::use_awaitable);
  auto result = co_await std::move(raced);
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  OpenedUpstream out;
  out.connect_error = asio::error::timed_out;
  co_return out;
}

// Copies until both sides have stopped sending, the client has gone, or the
// upstream stayed silent past its limit (then the client gets 504).
asio::awaitable<error_code> copy_both_ways(tcp::socket& client, tcp::socket& upstream, const RelayLimits& limits) {
  Exchange x{client, upstream, asio::steady_timer(client.get_executor())};
  using namespace asio::experimental::awaitable_operators;
  auto copy = pump(client, upstream, x) && pump(upstream, client, x);
  auto watched = std::move(copy) || watch_exchange(x, limits);
  auto outcome = co_await std::move(watched);
  if (outcome.index() == 1) {
    error_code ignored;
    upstream.close(ignored);
    if (std::get<1>(outcome) == Ending::client_gone || x.answered || !client.is_open()) co_return error_code{};
    std::string body = json_error_body("gateway timeout: no answer within " + describe(limits.answer));
    co_return co_await write_response(client, 504, application_json, body, false);
  }
  auto [up, down] = std::get<0>(outcome);
  // A direction aborted because the other failed reports that other error.
  for (error_code e : {up, down})
    if (e && e != asio::error::operation_aborted && e != asio::error::bad_descriptor) co_return e;
  co_return error_code{};
}

}  // namespace

asio::awaitable<error_code> relay_request(tcp::socket& client, const RelayRequest& request,
                                          const tcp::endpoint& daemon, const std::optional<BridgeEndpoint>& bridge,
                                          const RelayLimits& limits) {
  bool upgrade = wants_upgrade(request.head);
  std::string head = rewrite_head(request.head, request.body_start, upgrade, nullptr);
  OpenedUpstream opened = co_await open_within(daemon, head, limits.connect);
  std::string failure;
  if (opened.connect_error && is_bridge_eligible(request.target)) {
    auto address = bridge ? parse_address(bridge->address) : std::nullopt;
    if (!address) {
      failure = bridge ? "invalid bridge address " + bridge->address : "no bridge is running";
    } else {
      head = rewrite_head(request.head, request.body_start, upgrade, &bridge->token);
      opened = co_await open_within(*address, head, limits.connect);
    }
  }
  if (opened.connect_error && failure.empty()) failure = opened.connect_error.message();
  if (!failure.empty()) {
    std::string body = json_error_body("gateway unavailable: " + failure);
    co_return co_await write_response(client, 502, application_json, body, false);
  }
  if (opened.write_error) co_return opened.write_error;

  co_return co_await copy_both_ways(client, *opened.socket, limits);
}

}  // namespace zorvi::shell
