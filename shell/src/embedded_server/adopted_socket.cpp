#include "adopted_socket.hpp"

namespace zorvi::shell {

boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, common::UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol) {
  boost::system::error_code ec;
  socket.assign(protocol, fd.get(), ec);
  if (ec) return ec;
  fd.release();
  socket.non_blocking(true, ec);
  return ec;
}

}  // namespace zorvi::shell
