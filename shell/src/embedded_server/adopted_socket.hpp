#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Hands `fd`, a TCP socket made non-blocking when it was created and owned by
// nobody else, to `socket`. Asio is told both facts, which spares an ioctl
// before the first wait and an epoll removal before the close.
boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol);

}  // namespace zorvi::shell
