/*
 * Reads request fields for a route handler and writes its answer. Each write helper ends in
 * write_response, which sets the version, connection and length fields and sends. JSON answers
 * pass through json_text on the way. A failed send is not thrown: it clears keep_alive, the only
 * trace it leaves.
 */
#include "http/http_exchange.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>

#include "http/json_escape.hpp"

namespace zorvi::bridge {

// The view points into the parser's own header, so it must not outlive that field. An absent field
// and an empty one both give an empty view.
std::string_view HttpExchange::header(http::field f) const {
  auto it = head().find(f);
  return it == head().end() ? std::string_view{} : std::string_view(it->value());
}

std::string_view HttpExchange::header(std::string_view name) const {
  auto it = head().find(name);
  return it == head().end() ? std::string_view{} : std::string_view(it->value());
}

std::optional<std::string> HttpExchange::query_value(std::string_view key) const {
  // "&"-separated, "+" is a space, first value wins; a query with a
  // malformed escape has no values.
  if (!boost::urls::parse_query(raw_query)) return std::nullopt;  // the view below would throw
  boost::urls::encoding_opts plus_is_space;
  plus_is_space.space_as_plus = true;
  boost::urls::params_view params(raw_query, plus_is_space);
  auto it = params.find(key);
  // A key without "=", such as "flag" in "flag&x=1", is found and gives "", not nullopt.
  if (it == params.end()) return std::nullopt;
  return std::string((*it).value);
}

std::string json_text(const nlohmann::json& value) {
  // UTF-8 is left unescaped, so the next step sees U+2028 as bytes. Bad UTF-8 becomes U+FFFD,
  // where dump would otherwise throw.
  return escape_html_in_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "\n";
}

asio::awaitable<void> HttpExchange::write_response(http::response<http::string_body>& res) {
  res.version(11);
  res.keep_alive(keep_alive);
  // Takes Content-Length from the body, so the body must be final by here.
  res.prepare_payload();
  boost::system::error_code ec;
  if (method() == http::verb::head) {
    // The head alone, Content-Length included: a body would be read as the
    // start of the next answer on this connection.
    http::response_serializer<http::string_body> sr{res};
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) keep_alive = false;
}

asio::awaitable<void> HttpExchange::write_json(http::status status, const nlohmann::json& value) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "application/json");
  res.body() = json_text(value);
  co_await write_response(res);
}

asio::awaitable<void> HttpExchange::write_json_error(http::status status, std::string_view message) {
  nlohmann::json body = nlohmann::json::object();
  // Going through a JSON object lets dump escape quotes and backslashes in the message.
  body["error"] = std::string(message);
  co_await write_json(status, body);
}

asio::awaitable<void> HttpExchange::write_empty(http::status status) {
  http::response<http::string_body> res{status, 11};
  co_await write_response(res);
}

}  // namespace zorvi::bridge
