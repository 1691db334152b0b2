/*
 * Serves one accepted connection, from reading the request head to the end of the answer. It
 * starts directly on the descriptor, outside the event loop: it reads what has arrived and tries
 * to send a fixed answer at once. What cannot end there goes on in a detached coroutine, one kind
 * for the unsent rest of an answer, another for an incomplete head, a relay or a release feed. The
 * second kind refers to the server context and the listener, so both must outlive it.
 */
#include "connection.hpp"

#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "adopted_socket.hpp"
#include "head_buffer.hpp"
#include "relay.hpp"
#include "response.hpp"
#include "route.hpp"
#include "static_files.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// One accepted connection handed to a task; `reading_head` tells the head
// timer whether closing the socket is still its business. Its socket is in
// the event loop unless the head came whole for a relayed request.
struct Connection {
  Connection(ClientSocket client, const sockaddr_in& peer, const Listener& listener, HeadBuffer head,
             bool reading_head)
      : client(std::move(client)), peer(peer), listener(listener), head(std::move(head)), reading_head(reading_head) {}

  ClientSocket client;
  sockaddr_in peer;
  const Listener& listener;
  HeadBuffer head;
  bool reading_head = true;
  // Set by the head timer before it closes the socket, so that the read error this causes is not
  // logged as a failure.
  bool timed_out = false;
};

void log_failure(const std::string& error) { common::log::write_line(2, "embedded web request failed: " + error); }

// Turns an error code into what the coroutines return: nothing for success, else a text that
// connection_task logs.
std::optional<std::string> failure(error_code ec) {
  if (!ec) return std::nullopt;
  return ec.message();
}

// Both reading loops use this in place of a parsed route, so an oversized head is answered along
// the same path as other requests.
Route too_large() {
  Route route;
  route.status = 431;
  route.content_type = text_plain;
  route.body = "request headers too large";
  return route;
}

// A large file of the web client leaves with sendfile; the rest is copied.
std::optional<FileBody> file_body(const Route& route, ServerContext& context) {
  // Sources are remembered by the body's address. A body owned by the route dies with it, and a
  // later one at the same address would be given the wrong bytes, so it must not be looked up.
  if (route.head_only || !route.owned_body.empty()) return std::nullopt;
  auto source = context.bodies.source_of(route.body);
  if (!source) return std::nullopt;
  return FileBody{source->file, source->offset, route.body.size()};
}

// The strings are taken by value so that the coroutine holds its own copies while it runs on the
// pool.
asio::awaitable<FeedFetch> fetch_on_pool(std::string curl, std::string url, FeedFetches& fetches) {
  co_return fetch_release_feed(curl, url, &fetches);
}

asio::awaitable<std::optional<std::string>> answer_feed(tcp::socket& socket, ServerContext& context,
                                                        ReleaseFeed feed, bool head_only) {
  // A fresh cached feed is answered without a fetch. Otherwise the fetch result is stored only on
  // success, so a failure is not cached and the next request tries again.
  if (auto cached = context.feeds.fresh(feed))
    co_return failure(co_await write_response(socket, 200, application_json, *cached, head_only));

  std::string url = release_feed_url(context.config.feed_origin, feed);
  FeedFetch fetched;
  try {
    // curl blocks; the server thread keeps serving meanwhile. (Named
    // awaitables: GCC 12 destroys some temporaries of a co_await twice.)
    auto work = fetch_on_pool(context.config.curl_program, url, context.fetches);
    auto done = asio::co_spawn(context.blocking, std::move(work), asio::use_awaitable);
    // This coroutine resumes on its own executor, so the cache is not touched from the pool. An
    // exception thrown by the fetch comes out here and becomes a 502 below.
    fetched = co_await std::move(done);
  } catch (const std::exception& e) {
    fetched.ok = false;
    fetched.error = e.what();
  }
  if (!fetched.ok) {
    // The cause goes to the log; the client gets only a fixed text.
    common::log::write_line(2, "release feed fetch failed: " + fetched.error);
    co_return failure(co_await write_response(socket, 502, text_plain, "release feed unavailable", head_only));
  }
  context.feeds.store(feed, fetched.body);
  co_return failure(co_await write_response(socket, 200, application_json, fetched.body, head_only));
}

asio::awaitable<std::optional<std::string>> follow_route(Connection& connection, const Route& route,
                                                         ServerContext& context) {
  // The other kinds write through the asynchronous socket and need it in the event loop first; a
  // relay enters it by itself when it has to wait.
  if (route.kind != Route::Kind::relay)
    if (error_code ec = connection.client.enter_loop()) co_return failure(ec);
  switch (route.kind) {
    case Route::Kind::drop:
      co_return route.error;
    case Route::Kind::relay: {
      std::optional<BridgeEndpoint> bridge;
      if (context.config.bridge_endpoint) bridge = context.config.bridge_endpoint();
      // The head buffer belongs to the connection, which connection_task keeps alive until the
      // relay has ended.
      RelayRequest request{connection.head.head(), connection.head.after_head(), route.target, route.head_only,
                           connection.listener.kind == Listener::Kind::app};
      RelayLimits limits{context.config.relay_connect_timeout, context.config.relay_answer_timeout, {}};
      limits.daemon_admit = [&context](int fd) {
        if (far_end_is_own_user(fd, context.peer_owners)) return true;
        // The flag lives in the server context, so the line is logged once and not for each
        // refused connection.
        if (!context.foreign_daemon_noted)
          common::log::write_line(2, "embedded web: the daemon's port belongs to another user; taken as no daemon");
        context.foreign_daemon_noted = true;
        return false;
      };
      // The addresses are captured by value. The client counts as gone when the lookup finds no
      // owner for its socket, or an orphaned one.
      limits.client_gone = [&context, peer = connection.peer, local = connection.listener.address] {
        auto found = context.peer_owners.lookup(local, peer);
        const bool gone = !found || found->orphaned;
        if (context.config.relay_gone_looked) context.config.relay_gone_looked(gone);
        return gone;
      };
      limits.gone_check = context.config.relay_gone_check;
      co_return failure(co_await relay_request(connection.client, request, context.config.daemon, bridge, limits, &context.upstreams));
    }
    case Route::Kind::feed:
      co_return co_await answer_feed(connection.client.socket(), context, route.feed, route.head_only);
    case Route::Kind::answer:
      if (auto file = file_body(route, context)) {
        std::string head = response_head(route.status, route.content_type, file->length);
        // The 0 says that nothing has been sent yet, neither of the head nor of the file.
        co_return failure(co_await finish_file_response(connection.client.socket(), head, *file, 0));
      }
      break;
  }
  co_return failure(
      co_await write_response(connection.client.socket(), route.status, route.content_type, route.answer_body(), route.head_only));
}

// Reads the rest of the head unless `route` is known, then follows the route.
asio::awaitable<std::optional<std::string>> handle_connection(Connection& connection, std::optional<Route> route,
                                                              ServerContext& context) {
  while (!route) {
    if (connection.head.over_limit()) {
      route = too_large();
      break;
    }
    std::span<char> space = connection.head.space();
    error_code ec;
    if (error_code ec = connection.client.enter_loop()) co_return failure(ec);
    std::size_t n = co_await connection.client.socket().async_read_some(asio::buffer(space.data(), space.size()),
                                                               asio::redirect_error(asio::use_awaitable, ec));
    // A client that closes before its head is complete is no failure and gets no answer.
    if (ec == asio::error::eof) co_return std::nullopt;
    if (ec) co_return connection.timed_out ? std::nullopt : failure(ec);
    if (connection.head.commit(n)) route = route_request(connection.head.head(), connection.listener, context);
  }
  // From here on the head timer must leave the socket alone: a relay or a feed may well take
  // longer than a head is allowed to.
  connection.reading_head = false;
  co_return co_await follow_route(connection, *route, context);
}

asio::awaitable<void> connection_task(std::shared_ptr<Connection> connection, std::optional<Route> route,
                                      ServerContext& context) {
  asio::steady_timer head_timer(co_await asio::this_coro::executor);
  // A timeout of zero turns the timer off, and a head that is already complete needs none.
  if (connection->reading_head && context.config.head_timeout.count() > 0) {
    head_timer.expires_after(context.config.head_timeout);
    // The weak pointer keeps the timer from prolonging the connection's life. The timer is not
    // cancelled when the head completes, so it can still fire during a long answer; `reading_head`
    // is then false and nothing happens.
    head_timer.async_wait([weak = std::weak_ptr<Connection>(connection)](error_code ec) {
      auto live = weak.lock();
      if (!ec && live && live->reading_head) {
        live->timed_out = true;
        live->client.close();
      }
    });
  }
  std::optional<std::string> error;
  // The task is spawned detached, which drops exceptions, so an error not caught here would leave
  // no trace in the log.
  try {
    error = co_await handle_connection(*connection, std::move(route), context);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error) log_failure(*error);
}

// Takes everything by value because serve_connection has returned by the time it runs; `body` is a
// view of the route held in this coroutine.
asio::awaitable<void> finish_task(tcp::socket socket, std::string head, Route route, std::optional<FileBody> file,
                                  std::size_t sent) {
  std::string_view body = route.head_only ? std::string_view{} : route.answer_body();
  error_code ec;
  try {
    ec = file ? co_await finish_file_response(socket, head, *file, sent)
              : co_await finish_response(socket, head, body, sent);
  } catch (const std::exception& e) {
    log_failure(e.what());
  }
  if (ec) log_failure(ec.message());
}

// Reads errno, so it must be called before anything else can change it.
error_code last_error() { return error_code(errno, boost::system::system_category()); }

}  // namespace

// Writes at most one line a minute and counts the rest. With a line written at 0 s and three more
// by 50 s, the next one at 70 s is written with "(3 more since the last report)". The count waits
// for that next line; no timer reports it.
void RateLimitedLog::note(const std::string& line) {
  std::lock_guard guard(lock_);
  auto now = std::chrono::steady_clock::now();
  // `written_` lets the very first line through, when `last_` holds no real time yet.
  if (written_ && now - last_ < std::chrono::minutes(1)) {
    ++left_out_;
    return;
  }
  std::string text = line;
  if (left_out_ > 0) text += " (" + std::to_string(left_out_) + " more since the last report)";
  common::log::write_line(2, text);
  written_ = true;
  last_ = now;
  left_out_ = 0;
}

void serve_connection(common::UniqueFd fd, const sockaddr_in& peer, const Listener& listener,
                      const asio::any_io_executor& executor, ServerContext& context) {
  HeadBuffer head;
  std::optional<Route> route;
  while (!route) {
    if (head.over_limit()) {
      route = too_large();
      break;
    }
    std::span<char> space = head.space();
    // The descriptor must be non-blocking: the loop relies on EAGAIN to learn that nothing more
    // has arrived.
    ssize_t n = ::recv(fd.get(), space.data(), space.size(), 0);
    if (n > 0) {
      if (head.commit(static_cast<std::size_t>(n))) route = route_request(head.head(), listener, context);
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    // What was read so far stays in `head`, and connection_task reads on from there.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return log_failure(last_error().message());
  }

  std::string answer_head;
  std::size_t sent = 0;
  std::optional<FileBody> file;
  if (route && route->kind == Route::Kind::drop) return log_failure(route->error);
  if (route && route->kind == Route::Kind::answer) {
    std::string_view body = route->answer_body();
    // The length is taken before a head-only request empties `body`, so that answer still
    // announces the full size.
    answer_head = response_head(route->status, route->content_type, body.size());
    if (route->head_only) body = {};
    file = file_body(*route, context);
    error_code ec;
    sent = file ? send_file_now(fd.get(), answer_head, *file, 0, ec) : send_now(fd.get(), answer_head, body, ec);
    if (ec) return log_failure(ec.message());
    // `sent` counts head and body together: with a head of 120 bytes and a body of 1000, 700 sent
    // means 420 are left for finish_task. A full count ends the connection here, without a
    // coroutine.
    if (sent == answer_head.size() + body.size()) {
      if (error_code shut = shutdown_send(fd.get())) log_failure(shut.message());
      return;
    }
  }

  bool head_complete = route.has_value();
  if (route && route->kind == Route::Kind::relay) {
    // The relay brings the socket into the event loop only if it must wait.
    auto connection = std::make_shared<Connection>(ClientSocket(std::move(fd), executor), peer, listener,
                                                   std::move(head), false);
    asio::co_spawn(executor, connection_task(std::move(connection), std::move(route), context), asio::detached);
    return;
  }
  tcp::socket socket(executor);
  if (error_code ec = adopt_socket(socket, std::move(fd), tcp::v4())) return log_failure(ec.message());
  if (route && route->kind == Route::Kind::answer) {
    // The descriptor inside `file` still belongs to the context's body files; the task only
    // borrows it.
    asio::co_spawn(executor, finish_task(std::move(socket), std::move(answer_head), std::move(*route), file, sent),
                   asio::detached);
    return;
  }
  // Left are an incomplete head and a feed request; only the first still needs the head timer.
  auto connection =
      std::make_shared<Connection>(ClientSocket(std::move(socket)), peer, listener, std::move(head), !head_complete);
  asio::co_spawn(executor, connection_task(std::move(connection), std::move(route), context), asio::detached);
}

}  // namespace zorvi::shell
