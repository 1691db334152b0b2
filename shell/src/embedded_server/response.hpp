#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi::shell {

// The whole answer head, "Connection: close" included.
std::string response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length);

// {"error":"<message>"} without white space.
std::string json_error_body(std::string_view message);

// Writes the head, the body unless `head_only`, then shuts down sending.
// Returns the first write error.
boost::asio::awaitable<boost::system::error_code> write_response(boost::asio::ip::tcp::socket& stream, std::uint16_t status,
                                                       std::string_view content_type, std::string_view body,
                                                       bool head_only);

// Writes what is left of `head` and `body` after their first `sent` bytes,
// then shuts down sending.
boost::asio::awaitable<boost::system::error_code> finish_response(boost::asio::ip::tcp::socket& stream,
                                                                  std::string_view head, std::string_view body,
                                                                  std::size_t sent);

// A body that leaves from a file with sendfile: `length` bytes from `offset`.
struct FileBody {
  int file;
  off_t offset;
  std::size_t length;
};

// As `finish_response`, with the body taken from a file.
boost::asio::awaitable<boost::system::error_code> finish_file_response(boost::asio::ip::tcp::socket& stream,
                                                                       std::string_view head, FileBody body,
                                                                       std::size_t sent);

// As `send_now`, with the body taken from a file.
std::size_t send_file_now(int fd, std::string_view head, FileBody body, std::size_t sent,
                          boost::system::error_code& ec);

// Sends as much of `head` and `body` as a non-blocking socket takes now;
// the count sent, with `ec` set on a failure other than a full buffer.
std::size_t send_now(int fd, std::string_view head, std::string_view body, boost::system::error_code& ec);

// Shuts down sending on a socket whose answer is out; a peer already gone is no error.
boost::system::error_code shutdown_send(int fd);

}  // namespace zorvi::shell
