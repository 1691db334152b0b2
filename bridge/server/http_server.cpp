#include "server/http_server.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/path_escape.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::bridge {

struct HttpServer::Conn {
  explicit Conn(tcp::socket s) : stream(std::move(s)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  bool idle = true;
};

HttpServer::HttpServer(tcp::acceptor acceptor, Handler handler, std::chrono::milliseconds read_header_timeout,
                       std::chrono::milliseconds idle_timeout)
    : acceptor_(std::move(acceptor)),
      handler_(std::move(handler)),
      read_header_timeout_(read_header_timeout),
      idle_timeout_(idle_timeout) {}

asio::awaitable<void> HttpServer::serve() {
  asio::steady_timer pause(acceptor_.get_executor());
  // Held back for the moment the process runs out of descriptors: closing it
  // lets the loop take the waiting connection off the queue and drop it, so
  // the listener does not stay readable and the loop does not spin.
  common::UniqueFd spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  while (!shutting_down_) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (shutting_down_ || ec == asio::error::operation_aborted || !acceptor_.is_open()) break;
      if (ec == asio::error::no_descriptors && spare) {
        spare.reset();
        common::UniqueFd dropped(::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      }
      // Out of descriptors fails again at once; give open connections a moment to close.
      pause.expires_after(std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto conn = std::make_shared<Conn>(std::move(socket));
    std::erase_if(conns_, [](const auto& w) { return w.expired(); });
    conns_.push_back(conn);
    asio::co_spawn(acceptor_.get_executor(), run_connection(conn), asio::detached);
  }
}

void HttpServer::shutdown() {
  shutting_down_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  for (auto& w : conns_) {
    if (auto c = w.lock(); c && c->idle) c->stream.socket().close(ec);
  }
  conns_.clear();
}

namespace {

// Splits an origin-form target into raw path and raw query.
bool split_target(std::string_view target, std::string& raw_path, std::string& raw_query) {
  if (target.empty() || target[0] != '/') return false;
  auto q = target.find('?');
  raw_path = std::string(target.substr(0, q));
  raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  return true;
}

// A plain-text refusal of a request whose head cannot be served; the
// connection closes after it, since its framing is not to be trusted.
asio::awaitable<void> refuse(beast::tcp_stream& stream, http::status status) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status));
  res.prepare_payload();
  boost::system::error_code ec;
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

std::optional<http::status> framing_refusal(const http::request_header<>& head) {
  auto te = head.equal_range(http::field::transfer_encoding);
  if (te.first == te.second) return std::nullopt;
  // Only "chunked" alone is understood: any other coding would leave the
  // body's end unknown, and its bytes would be read as a next request.
  if (std::next(te.first) != te.second) return http::status::not_implemented;
  std::string_view v = te.first->value();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!beast::iequals(v, "chunked")) return http::status::not_implemented;
  // A length beside the chunking is the classic smuggling pair.
  if (head.find(http::field::content_length) != head.end()) return http::status::bad_request;
  return std::nullopt;
}

asio::awaitable<void> HttpServer::run_connection(std::shared_ptr<Conn> conn) {
  for (bool first = true;; first = false) {
    RequestParser parser;
    parser.header_limit(1 << 20);
    parser.body_limit(boost::none);
    conn->idle = true;
    boost::system::error_code ec;
    if (!first && conn->buffer.size() == 0) {
      // Between requests a kept-alive connection may rest; the head's clock
      // starts with its first byte.
      conn->stream.expires_after(idle_timeout_);
      std::size_t n = co_await conn->stream.async_read_some(conn->buffer.prepare(65536),
                                                            asio::redirect_error(asio::use_awaitable, ec));
      conn->buffer.commit(n);
      if (ec) co_return;  // gone, idle too long, or closed by a shutdown
    }
    conn->stream.expires_after(read_header_timeout_);
    co_await http::async_read_header(conn->stream, conn->buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    conn->stream.expires_never();
    if (ec) {
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset || shutting_down_)
        co_return;
      co_await refuse(conn->stream, ec == http::error::header_limit ? http::status::request_header_fields_too_large
                                                                    : http::status::bad_request);
      co_return;
    }
    conn->idle = false;
    if (auto status = framing_refusal(parser.get().base())) {
      co_await refuse(conn->stream, *status);
      co_return;
    }

    HttpExchange ex{conn->stream, conn->buffer, parser};
    std::optional<std::string> decoded;
    if (!split_target(parser.get().target(), ex.raw_path, ex.raw_query) || !(decoded = decode_path(ex.raw_path))) {
      co_await ex.write_json_error(http::status::bad_request, "bad request");
      co_return;
    }
    ex.path = std::move(*decoded);
    ex.keep_alive = parser.get().keep_alive();

    co_await handler_(ex);

    if (ex.hijacked || !ex.keep_alive || !parser.is_done() || shutting_down_) {
      if (!ex.hijacked) {
        conn->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        conn->stream.close();
      }
      co_return;
    }
  }
}

}  // namespace zorvi::bridge
