/*
 * Opens a TCP connection to an upstream and sends the first bytes on it. start() makes the
 * non-blocking system calls and goes as far as it can without waiting; open_upstream then hands
 * the descriptor to asio and waits for whatever is left. If `admit` is given, it judges the
 * connected socket before any byte is written. A failed connect leaves no socket in the result,
 * while a failed write keeps the socket and sets write_error.
 */
#include "upstream_connect.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>

#include "adopted_socket.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

error_code errno_code(int value) { return error_code(value, boost::system::system_category()); }

enum class Progress { failed, connecting, connected };

struct Started {
  common::UniqueFd fd;
  Progress progress = Progress::failed;
  std::size_t sent = 0;
  error_code error;  // failed: the connect error; connected: a write error
};

Started start(const tcp::endpoint& to, std::string_view first, const std::function<bool(int)>& admit) {
  Started out;
  out.fd = common::UniqueFd(::socket(to.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!out.fd) {
    out.error = errno_code(errno);
    return out;
  }
  int one = 1;
  ::setsockopt(out.fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Set once the handshake is known to be done, by connect() or by a successful send; it decides
  // how a later send error is read.
  bool confirmed = false;
  int rc;
  do rc = ::connect(out.fd.get(), to.data(), static_cast<socklen_t>(to.size()));
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    confirmed = true;
  } else if (errno != EINPROGRESS) {
    out.error = errno_code(errno);
    return out;
  }
  if (admit && !confirmed) {
    // Judged once connected, before anything is written.
    out.progress = Progress::connecting;
    return out;
  }
  // Returns with progress failed and no error set, which open_upstream reports as refused_error.
  if (admit && !admit(out.fd.get())) return out;
  out.progress = Progress::connected;
  while (out.sent < first.size()) {
    ssize_t n = ::send(out.fd.get(), first.data() + out.sent, first.size() - out.sent, MSG_NOSIGNAL);
    if (n >= 0) {
      confirmed = true;
      out.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!confirmed) out.progress = Progress::connecting;
      break;
    }
    // Before the handshake is known to be done, a send fails with the
    // connect's own error; a reset or broken pipe means it did connect.
    if (!confirmed && errno != ECONNRESET && errno != EPIPE) out.progress = Progress::failed;
    out.error = errno_code(errno);
    break;
  }
  return out;
}

// A finished connect makes the socket writable whether it succeeded or not; SO_ERROR tells which.
error_code pending_error(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return errno_code(errno);
  return value ? errno_code(value) : error_code{};
}

}  // namespace

// `to`, `first` and `admit` are not copied, so they must stay valid until the coroutine ends.
// `limit` covers the wait for the connect, not the write after it.
asio::awaitable<OpenedUpstream> open_upstream(const tcp::endpoint& to, std::string_view first,
                                              std::chrono::milliseconds limit, const std::function<bool(int)>& admit,
                                              error_code refused_error) {
  OpenedUpstream out;
  Started started = start(to, first, admit);
  if (started.progress == Progress::failed) {
    out.connect_error = started.error ? started.error : refused_error;
    co_return out;
  }
  tcp::socket& socket = out.socket.emplace(co_await asio::this_coro::executor);
  if (error_code ec = adopt_socket(socket, std::move(started.fd), to.protocol())) {
    out.connect_error = ec;
    out.socket.reset();
    co_return out;
  }
  error_code ec;
  if (started.progress == Progress::connecting) {
    asio::steady_timer limit_timer(socket.get_executor(), limit);
    limit_timer.async_wait([&socket](error_code expired) {
      error_code ignored;
      if (!expired) socket.cancel(ignored);
    });
    co_await socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    // The timer ends the wait by cancelling the socket, so an aborted wait is reported as a
    // timeout.
    if (ec == asio::error::operation_aborted) ec = asio::error::timed_out;
    limit_timer.cancel();
    if (!ec) ec = pending_error(socket.native_handle());
    if (!ec && admit && !admit(socket.native_handle())) ec = refused_error;
    if (ec) {
      out.connect_error = ec;
      out.socket.reset();
      co_return out;
    }
  }
  if (started.error) {
    out.write_error = started.error;
    co_return out;
  }
  // Continues where start() stopped: with 600 of 1000 bytes sent, the last 400 go out here. After
  // a wait for the connect nothing has been sent yet, so it is all of `first`.
  if (started.sent < first.size())
    co_await asio::async_write(socket, asio::buffer(first.substr(started.sent)),
                               asio::redirect_error(asio::use_awaitable, ec));
  out.write_error = ec;
  co_return out;
}

}  // namespace zorvi::shell
