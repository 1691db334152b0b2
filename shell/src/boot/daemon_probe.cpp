/*
 * Decides whether an HTTP server answers acceptably at a URL, using plain sockets. probe_daemon
 * splits the URL, builds one GET and tries the resolved addresses in turn until one passes. For an
 * address the steps run in a fixed order: connect, check who owns the far end, send, read once,
 * judge the status. The owner check has to stay ahead of the send, or the request would already
 * have reached another account's listener. A failed step means no daemon at that address.
 */
#include "boot/daemon_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <charconv>
#include <vector>

#include "embedded_server/peer_owner.hpp"
#include "zorvi/common/log_line.hpp"
#include "zorvi/common/unique_fd.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::shell {
namespace {

// Applies to each wait on each address, not to the whole probe, so a name with two addresses can
// take several times this long. Name lookup is outside it.
constexpr int kLimitMs = 700;

// The socket is non-blocking only while connecting, so that poll can set the limit. The old flags
// come back on success because the later send and recv rely on blocking with socket timeouts;
// after a failure the caller just closes the descriptor.
bool connect_within(int fd, const sockaddr* addr, socklen_t len) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, addr, len);
  if (rc != 0 && errno != EINPROGRESS) return false;
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kLimitMs) != 1) return false;
    // POLLOUT only says that the attempt has ended. SO_ERROR tells a connection from a refusal.
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0) return false;
  }
  ::fcntl(fd, F_SETFL, flags);
  return true;
}

// Another local account's listener on the daemon's port is no daemon: the
// page's requests would go to it. Said once per process.
bool owned_by_this_user(int fd) {
  static std::mutex lock;  // boot passes may probe at once
  static PeerOwners owners;
  static std::atomic<bool> noted{false};
  {
    std::lock_guard guard(lock);
    if (far_end_is_own_user(fd, owners)) return true;
  }
  // exchange returns the old value, so with several threads here only the first one writes the
  // line.
  if (!noted.exchange(true))
    common::log::write_line(2, "the daemon's port belongs to another user; taken as no daemon");
  return false;
}

bool probe_address(const addrinfo* ai, const std::string& request) {
  common::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
  if (!fd) return false;
  if (!connect_within(fd.get(), ai->ai_addr, ai->ai_addrlen)) return false;
  if (!owned_by_this_user(fd.get())) return false;
  // 700 ms becomes 700000 microseconds. tv_usec must stay below one million, so a limit of a
  // second or more would need tv_sec as well.
  timeval tv{0, kLimitMs * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, hence the offset. MSG_NOSIGNAL turns a closed peer
    // into an error return where SIGPIPE would end the process.
    ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  char buf[64];
  ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
  if (n < 0) return false;
  // A peer that closes without answering gives n == 0, and the empty view is then rejected for
  // having no second piece.
  return status_answers(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

bool status_answers(std::string_view bytes) {
  if (!common::is_valid_utf8(bytes)) return false;
  std::vector<std::string_view> pieces;
  size_t i = 0;
  // Stops after two pieces: "HTTP/1.1 204 No Content" gives "HTTP/1.1" and "204". The first piece
  // is not looked at.
  while (i < bytes.size() && pieces.size() < 2) {
    while (i < bytes.size() && common::is_ascii_space(bytes[i])) ++i;
    size_t start = i;
    while (i < bytes.size() && !common::is_ascii_space(bytes[i])) ++i;
    if (i > start) pieces.push_back(bytes.substr(start, i - start));
  }
  if (pieces.size() < 2) return false;
  std::string_view code = pieces[1];
  // from_chars takes no plus sign, so one is removed by hand. The end check below then refuses
  // leftovers such as "200x".
  if (!code.empty() && code[0] == '+') code.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (code.empty() || ec != std::errc() || end != code.data() + code.size() || value > 65535) return false;
  return value >= 200 && value <= 399;
}

bool probe_daemon(std::string_view url_text) {
  auto parsed = boost::urls::parse_uri(url_text);
  if (!parsed || parsed->scheme() != "http" || !parsed->has_authority() || parsed->host().empty()) return false;
  std::string host = parsed->host_name().empty() ? std::string(parsed->host()) : std::string(parsed->host_name());
  // host() keeps the brackets of an IPv6 literal, which the Host header needs; getaddrinfo wants
  // the bare address, "::1" and not "[::1]".
  if (parsed->host_type() == boost::urls::host_type::ipv6) host = parsed->host_address();
  std::string port = parsed->has_port() ? std::string(parsed->port()) : "80";
  std::string path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + std::string(parsed->host()) + ":" + port +
                        "\r\nConnection: close\r\n\r\n";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return false;
  bool ok = false;
  for (auto* ai = res; ai && !ok; ai = ai->ai_next) ok = probe_address(ai, request);
  ::freeaddrinfo(res);
  return ok;
}

}  // namespace zorvi::shell
