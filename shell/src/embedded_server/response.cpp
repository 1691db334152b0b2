/*
 * Builds HTTP answers and writes them to a socket, either at once with plain system calls or in a
 * coroutine that waits for room. Both ways count the bytes sent over head and body as one run, so
 * an answer begun by send_now or send_file_now can be completed by finish_response or
 * finish_file_response from where it stopped. The finishers then shut down sending, while the
 * immediate senders leave that to their caller.
 */
#include "response.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

namespace zorvi::shell {
namespace asio = boost::asio;

namespace {

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace

// The length is passed apart from the body because an answer to HEAD announces the length of a
// body it does not carry.
std::string response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length) {
  std::string head;
  head.reserve(192);
  head.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason_phrase(status));
  head.append("\r\nContent-Type: ").append(content_type);
  head.append("\r\nContent-Length: ").append(std::to_string(body_length));
  head.append(
      "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n");
  return head;
}

std::string json_error_body(std::string_view message) {
  // By default dump throws on invalid UTF-8; the replace handler puts U+FFFD in its place, so a
  // message with stray bytes still yields valid JSON.
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<boost::system::error_code> write_response(asio::ip::tcp::socket& stream, std::uint16_t status,
                                                std::string_view content_type, std::string_view body,
                                                bool head_only) {
  std::string head = response_head(status, content_type, body.size());
  // finish_response gets only a view of `head`; awaiting it here keeps the string alive in this
  // coroutine's frame until the write is over.
  co_return co_await finish_response(stream, head, head_only ? std::string_view{} : body, 0);
}

asio::awaitable<boost::system::error_code> finish_response(asio::ip::tcp::socket& stream, std::string_view head,
                                                           std::string_view body, std::size_t sent) {
  // With a head of 100 bytes, sent = 40 leaves 60 bytes of head and the whole body; sent = 130
  // leaves no head and skips 30 bytes of body.
  std::size_t from_head = std::min(sent, head.size());
  std::size_t from_body = sent - from_head;
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head.substr(from_head)), asio::buffer(body.substr(from_body))};
  boost::system::error_code ec;
  co_await asio::async_write(stream, buffers, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  stream.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  // The bytes are already written at this point, so a peer that has disconnected does not turn the
  // answer into a failure.
  if (ec && ec != asio::error::not_connected) co_return ec;
  co_return boost::system::error_code{};
}

std::size_t send_now(int fd, std::string_view head, std::string_view body, boost::system::error_code& ec) {
  std::size_t total = head.size() + body.size();
  std::size_t sent = 0;
  while (sent < total) {
    std::size_t from_head = std::min(sent, head.size());
    // iovec has no const form; sendmsg only reads through these pointers.
    iovec parts[2] = {{const_cast<char*>(head.data()) + from_head, head.size() - from_head},
                      {const_cast<char*>(body.data()) + (sent - from_head), body.size() - (sent - from_head)}};
    msghdr message{};
    // Once the head is out, its empty part is left off and the body goes alone.
    message.msg_iov = parts[0].iov_len ? parts : parts + 1;
    message.msg_iovlen = parts[0].iov_len ? 2 : 1;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // A full buffer leaves `ec` clear, so a short count without an error tells the caller to
      // wait and finish later.
      if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::system::system_category());
      break;
    }
  }
  return sent;
}

std::size_t send_file_now(int fd, std::string_view head, FileBody body, std::size_t sent,
                          boost::system::error_code& ec) {
  // MSG_MORE holds the head back until the file's first pages join it in
  // the same segment.
  while (sent < head.size()) {
    ssize_t n = ::send(fd, head.data() + sent, head.size() - sent, MSG_NOSIGNAL | MSG_MORE);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::system::system_category());
      return sent;
    }
  }
  const std::size_t total = head.size() + body.length;
  while (sent < total) {
    // Worked out afresh from `sent` on each pass: with a head of 200 bytes, sent = 250 and
    // body.offset = 1000, reading resumes at 1050. Given an offset, sendfile leaves the
    // descriptor's own file position alone, so answers can share one descriptor.
    off_t offset = body.offset + static_cast<off_t>(sent - head.size());
    // sendfile has no MSG_NOSIGNAL: the server's thread blocks SIGPIPE.
    ssize_t n = ::sendfile(fd, body.file, &offset, total - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // The head has already promised the full length, and trying again would return 0 forever.
      ec = boost::asio::error::eof;  // the file is shorter than it should be
      break;
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::system::system_category());
      break;
    }
  }
  return sent;
}

asio::awaitable<boost::system::error_code> finish_file_response(asio::ip::tcp::socket& stream, std::string_view head,
                                                                FileBody body, std::size_t sent) {
  boost::system::error_code ec;
  for (;;) {
    // Tries before waiting, as the socket may have room by now. Coming back short without an error
    // means the buffer is full, so the loop sleeps until the socket is writable.
    sent = send_file_now(stream.native_handle(), head, body, sent, ec);
    if (ec) co_return ec;
    if (sent == head.size() + body.length) break;
    co_await stream.async_wait(asio::ip::tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
  }
  stream.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec && ec != asio::error::not_connected) co_return ec;
  co_return boost::system::error_code{};
}

boost::system::error_code shutdown_send(int fd) {
  boost::system::error_code ec;
  if (::shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN) ec.assign(errno, boost::system::system_category());
  return ec;
}

}  // namespace zorvi::shell
