#include "connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "relay.hpp"
#include "request_head.hpp"
#include "response.hpp"
#include "static_files.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t initial_capacity = 2048;
constexpr std::size_t head_limit = 65535;

bool is_relay_path(std::string_view path) {
  return path == "/events" || path.starts_with("/gateway/") || path.starts_with("/hosts/") ||
         path.starts_with("/v1/") || path.starts_with("/apps/");
}

std::optional<std::string> failure(error_code ec) {
  if (!ec) return std::nullopt;
  return ec.message();
}

asio::awaitable<FeedFetch> fetch_on_pool(std::string curl, std::string url) {
  co_return fetch_release_feed(curl, url);
}

asio::awaitable<std::optional<std::string>> answer_feed(asio::ip::tcp::socket& socket, ServerContext& context,
                                                        ReleaseFeed feed, bool head_only) {
  if (auto cached = context.feeds.fresh(feed))
    co_return failure(co_await write_response(socket, 200, application_json, *cached, head_only));

  std::string url = release_feed_url(context.config.feed_origin, feed);
  FeedFetch fetched;
  try {
    // curl blocks; the server thread keeps serving meanwhile. (Named
    // awaitables: GCC 12 destroys some temporaries of a co_await twice.)
    auto work = fetch_on_pool(context.config.curl_program, url);
    auto done = asio::co_spawn(context.blocking, std::move(work), asio::use_awaitable);
    fetched = co_await std::move(done);
  } catch (const std::exception& e) {
    fetched.ok = false;
    fetched.error = e.what();
  }
  if (!fetched.ok) {
    log::write_line(2, "release feed fetch failed: " + fetched.error);
    co_return failure(co_await write_response(socket, 502, text_plain, "release feed unavailable", head_only));
  }
  context.feeds.store(feed, fetched.body);
  co_return failure(co_await write_response(socket, 200, application_json, fetched.body, head_only));
}

}  // namespace

asio::awaitable<std::optional<std::string>> handle_connection(Connection& connection, ServerContext& context) {
  asio::ip::tcp::socket& socket = connection.socket;
  std::string buffer(initial_capacity, '\0');
  std::size_t length = 0;
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    if (length > head_limit) {
      connection.reading_head = false;
      co_return failure(co_await write_response(socket, 431, text_plain, "request headers too large", false));
    }
    if (length == buffer.size()) buffer.resize(std::max(buffer.size() * 2, buffer.size() + 64));
    error_code ec;
    std::size_t n = co_await socket.async_read_some(asio::buffer(buffer.data() + length, buffer.size() - length),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return std::nullopt;
    if (ec) co_return connection.timed_out ? std::nullopt : failure(ec);
    std::size_t from = length >= 3 ? length - 3 : 0;
    length += n;
    head_end = find_head_end(std::string_view(buffer.data(), length), from);
  }
  connection.reading_head = false;

  std::string_view head(buffer.data(), head_end);
  if (!is_valid_utf8(head)) co_return "non-UTF-8 request header";
  if (auto refusal = refusal_for(context.admission, head)) {
    std::string body = json_error_body(*refusal);
    co_return failure(co_await write_response(socket, 403, application_json, body, false));
  }

  RequestLine line = parse_request_line(head);
  std::string path = request_path(line.target);
  bool head_only = line.method == "HEAD";

  if (is_relay_path(path)) {
    std::optional<BridgeEndpoint> bridge;
    if (context.config.bridge_endpoint) bridge = context.config.bridge_endpoint();
    RelayRequest request{head, std::string_view(buffer.data() + head_end, length - head_end), line.target, head_only};
    co_return failure(co_await relay_request(socket, request, context.config.daemon, bridge));
  }
  if (auto feed = release_feed_for_path(path)) co_return co_await answer_feed(socket, context, *feed, head_only);
  if (line.method != "GET" && line.method != "HEAD")
    co_return failure(co_await write_response(socket, 405, text_plain, "method not allowed", head_only));

  StaticAnswer answer = serve_static(path, context.config.assets);
  co_return failure(co_await write_response(socket, answer.status, answer.content_type, answer.body, head_only));
}

}  // namespace zorvi::shell
