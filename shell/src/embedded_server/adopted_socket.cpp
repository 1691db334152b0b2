/*
 * Passes TCP descriptors to Asio sockets with one owner at a time. A ClientSocket starts with
 * either fd_ or socket_ filled, and enter_loop moves the descriptor from the first to the second.
 */
#include "adopted_socket.hpp"

namespace zorvi::shell {

boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, common::UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol) {
  boost::system::error_code ec;
  socket.assign(protocol, fd.get(), ec);
  if (ec) return ec;
  // Only after assign succeeded does socket own the descriptor; keeping it here too would close it
  // twice.
  fd.release();
  socket.non_blocking(true, ec);
  return ec;
}

ClientSocket::ClientSocket(common::UniqueFd fd, boost::asio::any_io_executor executor)
    : executor_(std::move(executor)), fd_(std::move(fd)) {}

boost::system::error_code ClientSocket::enter_loop() {
  if (socket_) return {};
  if (!fd_) return boost::asio::error::bad_descriptor;
  auto& socket = socket_.emplace(executor_);
  if (auto ec = adopt_socket(socket, std::move(fd_), boost::asio::ip::tcp::v4())) {
    // Keeps in_loop() false after a failed adoption.
    socket_.reset();
    return ec;
  }
  return {};
}

void ClientSocket::close() noexcept {
  boost::system::error_code ignored;
  if (socket_) socket_->close(ignored);
  fd_.reset();
}

}  // namespace zorvi::shell
