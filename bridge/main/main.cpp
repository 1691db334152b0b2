// zorvi-desktop-bridge: a token-guarded loopback service that reaches remote
// hosts through the user's own ssh. It prints one JSON line with its address
// on standard output; everything else goes to standard error.
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>

#include "server/desktop_bridge.hpp"
#include "server/http_server.hpp"
#include "main/listen_address.hpp"
#include "main/options.hpp"
#include "zorvi/common/log_line.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace zorvi::bridge;

namespace {

// The loop, with a way to destroy what is still waiting in it (the frames
// of open streams) while everything those frames point at is alive.
class EventLoop : public asio::io_context {
 public:
  using asio::io_context::io_context;
  using asio::io_context::shutdown;
};

void write_stderr(const std::string& text) { zorvi::common::log::write_line(STDERR_FILENO, text); }

// The token may come in the environment so it never shows on a command line;
// it leaves the environment at once so no child inherits it.
std::string take_env_token() {
  char* v = std::getenv("ZORVI_BRIDGE_TOKEN");
  std::string token = v ? v : "";
  // Wipe the bytes too: /proc/<pid>/environ shows the original block.
  if (v) std::memset(v, 0, token.size());
  ::unsetenv("ZORVI_BRIDGE_TOKEN");
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string env_token = take_env_token();

  BridgeOptions defaults;
  defaults.control_dir = default_control_dir();
  BridgeOptions options = defaults;
  options.token = env_token;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string program = argc > 0 ? argv[0] : "zorvi-desktop-bridge";
  auto parsed = parse_bridge_options(args, options);
  if (parsed.kind == ParseOutcome::help) {
    std::cerr << bridge_usage(program, defaults) << std::flush;
    return 0;
  }
  if (parsed.kind == ParseOutcome::error) {
    std::cerr << parsed.message << "\n" << bridge_usage(program, defaults) << std::flush;
    return 2;
  }
  if (options.token.empty()) {
    write_stderr("--token is required");
    return 2;
  }

  auto head_timeout = head_timeout_setting(std::getenv("ZORVI_BRIDGE_HEAD_TIMEOUT_MS"), std::chrono::seconds(5));
  if (!head_timeout) {
    write_stderr("ZORVI_BRIDGE_HEAD_TIMEOUT_MS must be a whole number of milliseconds from 1 to 600000");
    return 2;
  }

  auto io = std::make_unique<EventLoop>(1);
  auto bridge = make_desktop_bridge(io->get_executor(), options.token, options.control_dir);

  auto listened = listen_tcp(*io, options.listen);
  if (!listened.error.empty()) {
    write_stderr(listened.error);
    return 1;
  }
  auto local = listened.acceptor->local_endpoint();
  if (!local.address().is_loopback()) {
    listened.acceptor->close();
    write_stderr("desktop bridge must listen on loopback");
    return 2;
  }
  // Catch the signals before anyone can know our address and send one.
  auto signals = std::make_unique<asio::signal_set>(*io, SIGINT, SIGTERM);
  std::string startup = nlohmann::json{{"address", format_address(local)}}.dump() + "\n";
  if (::write(STDOUT_FILENO, startup.data(), startup.size()) != static_cast<ssize_t>(startup.size())) return 1;

  auto server = std::make_unique<HttpServer>(
      std::move(*listened.acceptor), [b = bridge.get()](HttpExchange& ex) { return b->serve_http(ex); },
      *head_timeout);

  bool shutting_down = false;
  auto begin_shutdown = [&] {
    if (shutting_down) return;
    shutting_down = true;
    asio::co_spawn(
        *io,
        [&]() -> asio::awaitable<void> {
          co_await bridge->close();
          server->shutdown();
        },
        asio::detached);
  };
  // Later signals stay caught (and ignored) while the shutdown runs.
  std::function<void(boost::system::error_code, int)> on_signal = [&](boost::system::error_code ec, int) {
    if (ec) return;
    begin_shutdown();
    signals->async_wait(on_signal);
  };
  signals->async_wait(on_signal);

  // An owner that dies without stopping us (a crash, a lost display) counts
  // as the terminate signal it never sent: no bridge outlives its owner.
  std::optional<asio::posix::stream_descriptor> parent_watch;
  pid_t parent = ::getppid();
  if (parent > 1) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    if (fd >= 0) {
      parent_watch.emplace(*io, fd);
      parent_watch->async_wait(asio::posix::stream_descriptor::wait_read, [&](boost::system::error_code ec) {
        if (!ec) begin_shutdown();
      });
      if (::getppid() != parent) begin_shutdown();
    }
  }

  asio::co_spawn(
      *io,
      [&]() -> asio::awaitable<void> {
        co_await server->serve();
        co_await bridge->close();
        io->stop();
      },
      asio::detached);
  io->run();

  // Open streams end with the process: their frames go first (their
  // children are killed and reaped), then what they used, then the loop.
  bridge->release_io();
  io->shutdown();
  parent_watch.reset();
  signals.reset();
  server.reset();
  bridge.reset();
  io.reset();
  return 0;
}
