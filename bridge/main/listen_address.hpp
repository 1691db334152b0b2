#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

namespace zorvi::bridge {

struct Listened {
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  std::string error;  // "listen tcp <addr>: <reason>"
};

// Binds and listens on "host:port" ("[v6]:port"; an empty host means every
// address, as a TCP listener would take it).
Listened listen_tcp(boost::asio::io_context& io, const std::string& address);

// "127.0.0.1:5000" or "[::1]:5000".
std::string format_address(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace zorvi::bridge
