#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <optional>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Hands `fd`, a TCP socket owned by nobody else, to `socket`, in Asio's
// non-blocking mode.
boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, common::UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol);

// A client's non-blocking socket that joins the event loop only once
// something has to wait on it. Registering a socket costs system calls of
// its own (and a matching removal at its close), which a client whose answer
// comes at once and fits its send buffer never needs.
class ClientSocket {
 public:
  // A socket outside the event loop, to be adopted on `executor`.
  ClientSocket(common::UniqueFd fd, boost::asio::any_io_executor executor);
  // One already in the event loop.
  explicit ClientSocket(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  int native_handle() noexcept { return socket_ ? socket_->native_handle() : fd_.get(); }
  bool in_loop() const noexcept { return socket_.has_value(); }
  // Adopts the socket into the event loop unless it is there already.
  boost::system::error_code enter_loop();
  // Valid once `in_loop()`.
  boost::asio::ip::tcp::socket& socket() noexcept { return *socket_; }
  // Closes the socket wherever it is.
  void close() noexcept;

 private:
  boost::asio::any_io_executor executor_;
  common::UniqueFd fd_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
};

}  // namespace zorvi::shell
