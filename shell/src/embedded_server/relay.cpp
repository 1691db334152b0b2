#include "relay.hpp"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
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

// One direction of the copy. On EOF the other side's sending half is shut
// down, unless the other direction has ended too: then both sockets close at
// once and the close sends the same FIN. On an error both sockets close so
// the other direction ends too.
asio::awaitable<error_code> pump(tcp::socket& from, tcp::socket& to, int& running) {
  std::array<char, 8192> buffer;
  for (;;) {
    error_code ec;
    std::size_t n = co_await from.async_read_some(asio::buffer(buffer), use_ec(ec));
    if (ec == asio::error::eof) {
      if (--running > 0) to.shutdown(tcp::socket::shutdown_send, ec);
      co_return error_code{};
    }
    if (!ec) co_await asio::async_write(to, asio::buffer(buffer.data(), n), use_ec(ec));
    if (ec) {
      --running;
      error_code ignored;
      from.close(ignored);
      to.close(ignored);
      co_return ec;
    }
  }
}

}  // namespace

asio::awaitable<error_code> relay_request(tcp::socket& client, const RelayRequest& request,
                                          const tcp::endpoint& daemon, const std::optional<BridgeEndpoint>& bridge) {
  bool upgrade = wants_upgrade(request.head);
  std::string head = rewrite_head(request.head, request.body_start, upgrade, nullptr);
  OpenedUpstream opened = co_await open_upstream(daemon, head);
  std::string failure;
  if (opened.connect_error && is_bridge_eligible(request.target)) {
    auto address = bridge ? parse_address(bridge->address) : std::nullopt;
    if (!address) {
      failure = bridge ? "invalid bridge address " + bridge->address : "no bridge is running";
    } else {
      head = rewrite_head(request.head, request.body_start, upgrade, &bridge->token);
      opened = co_await open_upstream(*address, head);
    }
  }
  if (opened.connect_error && failure.empty()) failure = opened.connect_error.message();
  if (!failure.empty()) {
    std::string body = json_error_body("gateway unavailable: " + failure);
    co_return co_await write_response(client, 502, application_json, body, false);
  }
  if (opened.write_error) co_return opened.write_error;

  tcp::socket& upstream = *opened.socket;
  int running = 2;
  using namespace asio::experimental::awaitable_operators;
  auto both = pump(client, upstream, running) && pump(upstream, client, running);
  auto [up, down] = co_await std::move(both);
  // A direction aborted because the other failed reports that other error.
  for (error_code e : {up, down})
    if (e && e != asio::error::operation_aborted && e != asio::error::bad_descriptor) co_return e;
  co_return error_code{};
}

}  // namespace zorvi::shell
