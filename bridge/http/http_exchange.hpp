// http: the plumbing every route uses: one exchange per request, the bounded head parser, percent-coding, JSON answers and errors.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/bounded_parser.hpp"

namespace zorvi::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using RequestParser = BoundedParser<true, http::buffer_body>;

// One request on a server connection: the head is read, the body (if any) is
// still on the stream, readable through `parser`. A handler answers through the
// helpers or takes the stream over (`hijacked`) for WebSocket and splicing.
struct HttpExchange {
  beast::tcp_stream& stream;
  beast::flat_buffer& buffer;  // bytes already read past the head
  RequestParser& parser;

  std::string path;       // decoded
  std::string raw_path;   // as sent, percent-encoded
  std::string raw_query;  // after "?", as sent

  bool hijacked = false;    // the handler owns the connection now
  bool keep_alive = true;   // cleared when the connection must close afterwards

  const http::request_header<>& head() const { return parser.get().base(); }
  http::verb method() const { return parser.get().method(); }
  std::string_view header(http::field f) const;
  std::string_view header(std::string_view name) const;
  // First value of a query parameter, decoded; nullopt when absent.
  std::optional<std::string> query_value(std::string_view key) const;

  asio::awaitable<void> write_json(http::status status, const nlohmann::json& value);
  asio::awaitable<void> write_json_error(http::status status, std::string_view message);
  asio::awaitable<void> write_empty(http::status status);
  asio::awaitable<void> write_response(http::response<http::string_body>& res);
};

// The bridge's JSON text: compact, "<", ">" and "&" escaped, newline-terminated.
std::string json_text(const nlohmann::json& value);

using Handler = std::function<asio::awaitable<void>(HttpExchange&)>;

}  // namespace zorvi::bridge
