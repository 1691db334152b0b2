#include "server.hpp"

#include <fcntl.h>
#include <sys/prctl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include "connection.hpp"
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
  std::thread thread;

  explicit Impl(unsigned threads) : blocking(threads == 0 ? 1 : threads) {}
};

namespace {

asio::awaitable<void> connection_task(std::shared_ptr<Connection> connection, ServerContext& context) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer head_timer(executor);
  if (context.config.head_timeout.count() > 0) {
    head_timer.expires_after(context.config.head_timeout);
    head_timer.async_wait([weak = std::weak_ptr<Connection>(connection)](error_code ec) {
      auto live = weak.lock();
      if (!ec && live && live->reading_head) {
        live->timed_out = true;
        error_code ignored;
        live->socket.close(ignored);
      }
    });
  }
  std::optional<std::string> error;
  try {
    error = co_await handle_connection(*connection, context);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error) log::write_line(2, "embedded web request failed: " + *error);
}

asio::awaitable<void> serve_embedded(tcp::acceptor& acceptor, ServerContext& context) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (!acceptor.is_open()) co_return;
    if (ec) {
      log::write_line(2, "embedded web accept failed: " + ec.message());
      // Out of descriptors fails again at once; give closing connections a moment.
      pause.expires_after(std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    auto connection = std::make_shared<Connection>(Connection{std::move(socket)});
    asio::co_spawn(executor, connection_task(std::move(connection), context), asio::detached);
  }
}

}  // namespace

EmbeddedServer::EmbeddedServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EmbeddedServer::~EmbeddedServer() { stop(); }

EmbeddedServer::Start EmbeddedServer::start(EmbeddedServerConfig config) {
  auto impl = std::make_unique<Impl>(config.blocking_threads);
  error_code ec;
  tcp::endpoint bind_to(asio::ip::make_address_v4("127.0.0.1"), 0);
  auto& acceptor = impl->acceptor;
  acceptor.open(bind_to.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(bind_to, ec);
  if (!ec) acceptor.listen(128, ec);
  tcp::endpoint local;
  if (!ec) local = acceptor.local_endpoint(ec);
  if (ec) return {nullptr, "could not start embedded web app: " + ec.message()};

  std::uint16_t port = local.port();
  AdmissionPolicy admission = make_admission_policy(port, config.app_origin, config.override_url);
  auto clock = config.clock;
  auto max_age = config.feed_max_age;
  impl->context = std::unique_ptr<ServerContext>(
      new ServerContext{std::move(config), std::move(admission), ReleaseFeedCache(clock, max_age), impl->blocking});

  Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw] {
      // The kernel keeps 15 bytes of a thread name: "zorvi-embedded-".
      ::prctl(PR_SET_NAME, "zorvi-embedded-web", 0, 0, 0);
      asio::co_spawn(raw->io, serve_embedded(raw->acceptor, *raw->context), asio::detached);
      raw->io.run();
    });
  } catch (const std::system_error& e) {
    return {nullptr, std::string("could not start embedded web app: ") + e.what()};
  }
  std::unique_ptr<EmbeddedServer> server(new EmbeddedServer(std::move(impl)));
  server->port_ = port;
  server->url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
  return {std::move(server), {}};
}

void EmbeddedServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  asio::post(impl_->io, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
    impl->io.stop();
  });
  impl_->thread.join();
  // Fetches in flight finish (curl's own limit bounds them); their answers are dropped.
  impl_->blocking.join();
}

}  // namespace zorvi::shell
