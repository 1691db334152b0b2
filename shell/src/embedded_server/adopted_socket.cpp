#include "adopted_socket.hpp"

namespace zorvi::shell {
namespace {

namespace socket_ops = boost::asio::detail::socket_ops;

// Asio keeps these facts in its implementation state and offers no setter
// that does not make a system call; a member pointer named through a derived
// class reaches that state legally.
struct StateAccess : boost::asio::ip::tcp::socket {
  static socket_ops::state_type& state(boost::asio::ip::tcp::socket& socket) {
    return (socket.*&StateAccess::impl_).get_implementation().state_;
  }
};

}  // namespace

boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol) {
  boost::system::error_code ec;
  socket.assign(protocol, fd.get(), ec);
  if (ec) return ec;
  fd.release();
  socket_ops::state_type& state = StateAccess::state(socket);
  state |= socket_ops::internal_non_blocking;
  state &= ~socket_ops::possible_dup;
  return ec;
}

}  // namespace zorvi::shell
