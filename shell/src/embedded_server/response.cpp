#include "response.hpp"

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

namespace zorvi::shell {
namespace asio = boost::asio;

namespace {

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 502: return "Bad Gateway";
    default: return "";
  }
}

}  // namespace

std::string response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length) {
  std::string head;
  head.reserve(192);
  head.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason_phrase(status));
  head.append("\r\nContent-Type: ").append(content_type);
  head.append("\r\nContent-Length: ").append(std::to_string(body_length));
  head.append(
      "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n");
  return head;
}

std::string json_error_body(std::string_view message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<boost::system::error_code> write_response(asio::ip::tcp::socket& stream, std::uint16_t status,
                                                std::string_view content_type, std::string_view body,
                                                bool head_only) {
  std::string head = response_head(status, content_type, body.size());
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body.data(), head_only ? 0 : body.size())};
  boost::system::error_code ec;
  co_await asio::async_write(stream, buffers, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  stream.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec && ec != asio::error::not_connected) co_return ec;
  co_return boost::system::error_code{};
}

}  // namespace zorvi::shell
