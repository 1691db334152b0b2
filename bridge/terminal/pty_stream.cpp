// A terminal on a remote host: ssh -t runs the multiplexer there on a local
// pseudo-terminal whose bytes travel over a WebSocket.
#include <sys/ioctl.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>

#include "terminal/pty_stream.hpp"

#include "hosts/ssh_command.hpp"
#include "terminal/client_message.hpp"
#include "terminal/mux_env.hpp"
#include "terminal/remote_command.hpp"
#include "terminal/remote_mux_binary.hpp"
#include "terminal/stream_runner.hpp"
#include "terminal/stream_websocket.hpp"
#include "terminal/terminal_stream.hpp"
#include "zorvi/common/child_process.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge::terminal {

namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

constexpr unsigned short kPtyRows = 32;
constexpr unsigned short kPtyCols = 120;

// Applies one client message; false when the stream must end.
asio::awaitable<bool> apply_client_message(const PtyClientMessage& m, asio::posix::stream_descriptor& pty) {
  if (m.kind == ClientMessageKind::input) {
    if (m.data.empty()) co_return true;
    error_code ec;
    co_await asio::async_write(pty, asio::buffer(m.data), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  if (m.kind == ClientMessageKind::resize) {
    if (m.cols >= 1 && m.cols <= 500 && m.rows >= 1 && m.rows <= 200) {
      struct winsize ws {};
      ws.ws_row = static_cast<unsigned short>(m.rows);
      ws.ws_col = static_cast<unsigned short>(m.cols);
      ::ioctl(pty.native_handle(), TIOCSWINSZ, &ws);  // a failure is ignored
    }
  }
  co_return true;
}

// The WebSocket's only writer; once all output is out it ends the stream
// with a normal close rather than a drop.
asio::awaitable<void> write_output(CancelSignal& cancel, PtyWebSocket& ws, ChunkQueue& queue, PtyFlowControl& flow,
                                   SpareChunks& spares) {
  WriterEnd end = co_await write_pty_chunks(cancel, ws, queue, flow, &spares);
  if (end == WriterEnd::output_ended) {
    error_code ec;
    co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> serve_pty_stream(StreamContext& streams, HttpExchange& ex, const PtyStreamRequest& req) {
  const std::string& host = req.host;
  const std::string& mux = req.mux;
  const std::string& session = req.session;
  const std::string& program = req.program;
  const std::vector<std::string>& args = req.args;
  auto& hosts = streams.hosts;
  auto& pty_streams = streams.pty_streams;
  auto& active_streams = streams.active_streams;
  // ssh -t to the host, the multiplexer as the remote command.
  hosts::HostBridge* bridge = hosts.bridge(host);
  if (!bridge) {
    co_await ex.write_json_error(http::status::bad_request, "invalid ssh host " + host);
    co_return;
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  auto [remote_path, remote_os] = co_await resolve_remote_mux_binary(hosts, host, program);
  if (remote_os == "windows" && !cmd_safe_path(remote_path)) remote_path.clear(), remote_os.clear();
  // cmd.exe has no quoting that holds for every name: refuse what it would act on.
  if (!valid_mux_session_on(remote_os, session)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid muxSession");
    co_return;
  }
  if (!remote_path.empty()) words = remote_mux_command(remote_path, remote_os, args);
  zorvi::common::SpawnOptions spawn;
  spawn.argv = {"ssh"};
  auto ssh = hosts::ssh_args(host, hosts.control_dir(), {"-t"});
  spawn.argv.insert(spawn.argv.end(), ssh.begin(), ssh.end());
  spawn.argv.push_back(remote_command_line(remote_os, words));

  // The child's environment.
  auto env = mux_client_env();
  env.insert(env.end(), {"TERM=xterm-256color", "COLORTERM=truecolor"});
  spawn.env = with_utf8_locale(std::move(env));
  spawn.pty = zorvi::common::PtySize{kPtyRows, kPtyCols};

  // A slot in the pool, held until this handler returns.
  if (!pty_streams.acquire(host)) {
    co_await ex.write_json_error(http::status::too_many_requests, "too many pty streams for this host");
    co_return;
  }
  PtyStreamSlot slot(pty_streams, host);

  // The WebSocket.
  PtyWebSocket ws(ex.stream);
  if (!co_await accept_stream_websocket(ex, ws)) co_return;
  ws.binary(true);
  error_code ec;

  // The child on a fresh pseudo-terminal. A burst of opens must not hold
  // the loop while each ssh is scheduled and executes.
  zorvi::common::ChildProcess child;
  std::string start_error;
  try {
    child = co_await zorvi::common::async_spawn(spawn);
  } catch (const std::exception& e) {
    start_error = e.what();
  }
  if (!start_error.empty()) {
    zorvi::common::log::warn("gateway pty: not started", {{"host", host}, {"mux", mux}, {"err", start_error}});
    co_await ws.async_close(websocket::close_reason(websocket::close_code::internal_error, "pty start failed"),
                            asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  const pid_t pid = child.pid();
  zorvi::common::log::info("gateway pty: client attached", {{"mux", mux}, {"muxSession", session}, {"pid", pid}});

  // The stream: reader, writer and client reader share one cancel signal.
  auto executor = co_await asio::this_coro::executor;
  StreamRunner runner(executor);
  CancelSignal& cancel = runner.cancel;
  asio::posix::stream_descriptor pty(executor, child.pty_master().release());
  ChunkQueue queue(executor, kPtyQueueChunks);
  SpareChunks spares;
  PtyFlowControl flow(executor);
  // Every wait of every task ends when the stream does: the queue, the
  // WebSocket and a write of input into a terminal nobody reads any more.
  cancel.on_fire([&] {
    shut_chunk_queue(queue);
    error_code ignored;
    beast::get_lowest_layer(ws).socket().cancel(ignored);
    pty.cancel(ignored);
  });

  // A shutdown ends the child first, so ssh masters have nothing left to carry.
  auto listed = active_streams.add([&] {
    cancel.fire();
    child.signal(SIGKILL);
  });

  runner.spawn_output(read_pty_chunks(cancel, pty.native_handle(), queue, &spares));
  runner.spawn_writer(write_output(cancel, ws, queue, flow, spares));
  runner.spawn_client_reader(ws, flow, [&pty](const PtyClientMessage& m) { return apply_client_message(m, pty); });
  co_await runner.writer_ended();

  // On the way out: cancel, terminal closed, child killed and reaped, close.
  cancel.fire();
  error_code ignored;
  pty.close(ignored);
  co_await runner.output_ended();
  child.signal(SIGKILL);
  co_await zorvi::common::async_wait_exit(child);
  zorvi::common::log::info("gateway pty: client detached", {{"mux", mux}, {"pid", pid}});
  if (ws.is_open()) {
    co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
  }
  beast::get_lowest_layer(ws).socket().cancel(ignored);
  co_await runner.client_ended();
  ex.stream.close();
}

#pragma GCC diagnostic pop

}  // namespace zorvi::bridge::terminal
