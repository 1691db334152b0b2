#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace zorvi::shell {

// An upstream connection with its first bytes written; `connect_error` when
// nothing accepted, `write_error` when the bytes could not all be written.
struct OpenedUpstream {
  std::optional<boost::asio::ip::tcp::socket> socket;
  boost::system::error_code connect_error;
  boost::system::error_code write_error;
};

// Connects to `to` and writes `first`. On loopback the connect and the write
// usually both complete in the calling task without a trip through the event
// loop; only a connect still in progress or a full buffer waits. A connect
// still in progress after `limit` fails with "timed out" (a listener that
// takes no more connections leaves it waiting).
// `admit`, when given, judges the connected socket before a byte is written;
// a refusal fails the connect with `refused_error`.
boost::asio::awaitable<OpenedUpstream> open_upstream(const boost::asio::ip::tcp::endpoint& to,
                                                     std::string_view first, std::chrono::milliseconds limit,
                                                     const std::function<bool(int fd)>& admit = {},
                                                     boost::system::error_code refused_error = {});

}  // namespace zorvi::shell
