#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <boost/system/error_code.hpp>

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

}  // namespace zorvi::shell
