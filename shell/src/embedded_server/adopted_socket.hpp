#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// Hands `fd`, a TCP socket owned by nobody else, to `socket`, in Asio's
// non-blocking mode.
boost::system::error_code adopt_socket(boost::asio::ip::tcp::socket& socket, common::UniqueFd fd,
                                       const boost::asio::ip::tcp& protocol);

}  // namespace zorvi::shell
