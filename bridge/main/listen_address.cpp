/*
 * Turns a "host:port" text into a listening TCP acceptor, or into an error text with no acceptor.
 * The text is split and checked first, then the host is resolved, and only then is a socket
 * opened, bound and set to listen. Each failing step returns through one helper, so callers need
 * only test whether the error is empty.
 */
#include "main/listen_address.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <charconv>

namespace zorvi::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Error texts read like the rest of the bridge's: lower case first.
std::string lower_first(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}
}  // namespace

Listened listen_tcp(asio::io_context& io, const std::string& address) {
  Listened out;
  // Drops a half-set-up acceptor, which closes its socket, and moves the result out, so it must be
  // the last use of out.
  auto fail = [&](const std::string& reason) {
    out.acceptor.reset();
    out.error = "listen tcp " + address + ": " + reason;
    return std::move(out);
  };
  // The last colon splits host from port: "[::1]:5000" gives "[::1]" and "5000". Without brackets,
  // "::1:5000" leaves "::1" as host and is refused below.
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return fail("address " + address + ": missing port in address");
  std::string host = address.substr(0, colon);
  std::string port_text = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return fail("address " + address + ": too many colons in address");
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return fail("address " + port_text + ": invalid port");

  tcp::endpoint ep;
  if (host.empty()) {
    ep = tcp::endpoint(tcp::v6(), static_cast<unsigned short>(port));
  } else {
    boost::system::error_code rec;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(host, port_text, tcp::resolver::numeric_service, rec);
    if (rec || results.empty())
      return fail("lookup " + host + ": " + (rec ? lower_first(rec.message()) : "no such host"));
    // The first result stands unless an IPv4 one exists, so a name with both families binds to
    // IPv4.
    ep = results.begin()->endpoint();
    for (const auto& r : results)
      if (r.endpoint().address().is_v4()) {
        ep = r.endpoint();
        break;
      }
  }
  boost::system::error_code bec;
  out.acceptor.emplace(io);
  out.acceptor->open(ep.protocol(), bec);
  if (bec) return fail("socket: " + lower_first(bec.message()));
  out.acceptor->set_option(tcp::acceptor::reuse_address(true), bec);
  // Must come before bind. With it off, the IPv6 wildcard socket takes IPv4 connections too.
  if (ep.address().is_v6() && host.empty()) out.acceptor->set_option(asio::ip::v6_only(false), bec);
  out.acceptor->bind(ep, bec);
  if (bec) return fail("bind: " + lower_first(bec.message()));
  out.acceptor->listen(asio::socket_base::max_listen_connections, bec);
  if (bec) return fail("listen: " + lower_first(bec.message()));
  return out;
}

std::string format_address(const tcp::endpoint& ep) {
  auto a = ep.address();
  std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  return host + ":" + std::to_string(ep.port());
}

}  // namespace zorvi::bridge
