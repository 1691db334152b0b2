#include "server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <thread>

#include "connection.hpp"
#include "response.hpp"
#include "static_files.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct EmbeddedServer::Impl {
  asio::thread_pool blocking;
  std::unique_ptr<ServerContext> context;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  tcp::acceptor previews{io};
  std::thread thread;

  explicit Impl(unsigned threads) : blocking(threads == 0 ? 1 : threads) {}
};

namespace {

// Only the shell's own user may use the server: the relay adds the bridge
// token to what it forwards, so any other local account could otherwise drive
// the user's ssh. Decided before a byte of the request is read.
bool admit_owner(const common::UniqueFd& socket, const std::optional<PeerSocket>& owner, ServerContext& context) {
  if (owner && owner->uid == context.own_uid) return true;
  if (!owner) {
    // Refused either way: without the lookup nobody can be told apart.
    if (!context.peer_owners.usable()) context.refusals.note("embedded web cannot look up connection owners");
    return false;  // else the peer is gone already: nobody to answer
  }
  static const std::string body = json_error_body("forbidden: connection from another user");
  static const std::string head = response_head(403, application_json, body.size());
  error_code ignored;
  if (send_now(socket.get(), head, body, ignored) == head.size() + body.size()) shutdown_send(socket.get());
  context.refusals.note("embedded web refused a connection from user " + std::to_string(owner->uid));
  return false;
}

// Connections taken off the queue together: their owners are looked up in
// one round trip to the kernel.
struct Burst {
  std::array<common::UniqueFd, PeerOwners::kBatch> sockets;
  std::array<sockaddr_in, PeerOwners::kBatch> peers{};
  std::array<std::optional<PeerSocket>, PeerOwners::kBatch> owners;
  std::size_t size = 0;
};

// Accepts until the queue is empty or the burst full; the errno of the
// accept that stopped it, 0 when full.
int accept_burst(tcp::acceptor& acceptor, Burst& burst) {
  burst.size = 0;
  while (burst.size < PeerOwners::kBatch) {
    sockaddr_in& peer = burst.peers[burst.size];
    socklen_t peer_length = sizeof peer;
    // accept4 makes the socket non-blocking and close-on-exec in the same call.
    int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peer_length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return errno;
    burst.sockets[burst.size++] = common::UniqueFd(fd);
  }
  return 0;
}

asio::awaitable<void> serve_embedded(tcp::acceptor& acceptor, const Listener& listener, ServerContext& context) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  // Held back for the moment the process runs out of descriptors: closing it
  // lets the loop take the waiting connection off the queue and drop it, so
  // connections neither pile up nor make the loop spin.
  common::UniqueFd spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Burst burst;
  for (;;) {
    const int failure = accept_burst(acceptor, burst);
    if (burst.size > 0) {
      context.peer_owners.lookup(listener.address, std::span(burst.peers.data(), burst.size),
                                 std::span(burst.owners.data(), burst.size));
      for (std::size_t i = 0; i < burst.size; ++i) {
        common::UniqueFd socket = std::move(burst.sockets[i]);
        if (admit_owner(socket, burst.owners[i], context))
          serve_connection(std::move(socket), burst.peers[i], listener, executor, context);
      }
      // A full burst: let other connections' tasks run before the next.
      if (failure == 0) {
        co_await asio::post(executor, asio::use_awaitable);
        continue;
      }
    }
    error_code ec(failure, boost::system::system_category());
    if (failure == EAGAIN || failure == EWOULDBLOCK) {
      co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
      if (!acceptor.is_open()) co_return;
      continue;
    }
    if (!acceptor.is_open()) co_return;
    // The same ones Asio's own accept retries.
    if (failure == EINTR || failure == ECONNABORTED || failure == EPROTO) continue;
    if (failure == EMFILE && spare) {
      spare.reset();
      common::UniqueFd dropped(::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
      spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      context.accept_failures.note("embedded web accept failed: " + ec.message() + "; connection dropped");
      if (dropped) continue;
    } else {
      context.accept_failures.note("embedded web accept failed: " + ec.message());
    }
    // Out of descriptors system-wide fails again at once; give closing connections a moment.
    pause.expires_after(std::chrono::milliseconds(10));
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Binds 127.0.0.1 on a port the system picks; the port, or the error.
std::uint16_t open_acceptor(tcp::acceptor& acceptor, error_code& ec) {
  tcp::endpoint bind_to(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(bind_to.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(bind_to, ec);
  if (!ec) acceptor.listen(128, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  // A connection is taken off the queue once its first bytes are there
  // (after a second without any, it comes anyway): its head is then read at
  // once, and the socket seldom has to wait in the event loop for it.
  int defer_seconds = 1;
  if (!ec && ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
                          sizeof defer_seconds) != 0)
    ec.assign(errno, boost::system::system_category());
  tcp::endpoint local;
  if (!ec) local = acceptor.local_endpoint(ec);
  return ec ? 0 : local.port();
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

EmbeddedServer::EmbeddedServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EmbeddedServer::~EmbeddedServer() { stop(); }

EmbeddedServer::Start EmbeddedServer::start(EmbeddedServerConfig config) {
  auto impl = std::make_unique<Impl>(config.blocking_threads);
  error_code ec;
  std::uint16_t port = open_acceptor(impl->acceptor, ec);
  std::uint16_t previews_port = ec ? 0 : open_acceptor(impl->previews, ec);
  if (ec) return {nullptr, "could not start embedded web app: " + ec.message()};

  Listener app{Listener::Kind::app, make_admission_policy(port, config.app_origin, config.override_url),
               loopback(port)};
  Listener previews{Listener::Kind::previews, make_previews_admission_policy(previews_port), loopback(previews_port)};
  auto clock = config.clock;
  auto max_age = config.feed_max_age;
  impl->context = std::unique_ptr<ServerContext>(new ServerContext{std::move(config), std::move(app),
                                                                   std::move(previews),
                                                                   "http://127.0.0.1:" + std::to_string(previews_port),
                                                                   ReleaseFeedCache(clock, max_age), impl->blocking});

  Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw] {
      // The kernel keeps 15 bytes of a thread name: "zorvi-embedded-".
      ::prctl(PR_SET_NAME, "zorvi-embedded-web", 0, 0, 0);
      // sendfile to a client that has gone raises SIGPIPE, which would end
      // the whole program; blocked here, the call fails with EPIPE instead.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      asio::co_spawn(raw->io, serve_embedded(raw->acceptor, raw->context->app, *raw->context), asio::detached);
      asio::co_spawn(raw->io, serve_embedded(raw->previews, raw->context->previews, *raw->context), asio::detached);
      raw->io.run();
    });
  } catch (const std::system_error& e) {
    return {nullptr, std::string("could not start embedded web app: ") + e.what()};
  }
  std::unique_ptr<EmbeddedServer> server(new EmbeddedServer(std::move(impl)));
  server->port_ = port;
  server->url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
  server->previews_url_ = "http://127.0.0.1:" + std::to_string(previews_port) + "/";
  return {std::move(server), {}};
}

void EmbeddedServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  asio::post(impl_->io, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
    impl->previews.close(ignored);
    impl->context->upstreams.clear();
    impl->io.stop();
  });
  impl_->thread.join();
  // Nobody waits for the answers of fetches in flight any more.
  impl_->context->fetches.abandon();
  impl_->blocking.join();
}

}  // namespace zorvi::shell
