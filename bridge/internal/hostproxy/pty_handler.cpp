// "/v1/pty": a terminal on a remote host. ssh -t runs the multiplexer there
// on a local pseudo-terminal whose bytes travel over a WebSocket.
#include <sys/ioctl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <csignal>

#include "daemon_request.hpp"
#include "gatewayapi/pty_client_message.hpp"
#include "mux_env.hpp"
#include "pty_writer.hpp"
#include "remote_command.hpp"
#include "server.hpp"
#include "ssh_command.hpp"
#include "tmux_server.hpp"
#include "zorvi/common/child_process.hpp"
#include "zorvi/common/log_line.hpp"

namespace hostproxy {

namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// Size of the terminal until the client's first valid resize message.
constexpr unsigned short kPtyRows = 32;
constexpr unsigned short kPtyCols = 120;

// Encodes one query value: "a b&c" becomes "a+b%26c", so the value cannot start a second
// parameter.
std::string queryEscape(std::string_view s) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return boost::urls::encode(s, boost::urls::unreserved_chars, opts);
}

// Waits until `count` tasks have called done().
struct TaskGroup {
  // The timer's expiry is the far end of the clock, so in practice only a cancel wakes the waiter.
  // count is a plain int: done() and wait() must not run in parallel.
  explicit TaskGroup(asio::any_io_executor ex) : timer(ex, asio::steady_timer::time_point::max()) {}
  void done() {
    if (--count == 0) timer.cancel();
  }
  asio::awaitable<void> wait() {
    // Testing count first covers tasks that finished before anyone waited, when the cancel in
    // done() had nothing to wake.
    while (count > 0) {
      error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  int count = 0;
  asio::steady_timer timer;
};

// Applies one client message; false when the stream must end.
asio::awaitable<bool> applyClientMessage(const gatewayapi::PtyClientMessage& m, asio::posix::stream_descriptor& pty,
                                         ptyFlowControl& flow) {
  if (m.Type == "input") {
    if (m.Data.empty()) co_return true;
    error_code ec;
    co_await asio::async_write(pty, asio::buffer(m.Data), asio::redirect_error(asio::use_awaitable, ec));
    // A failed write means the terminal can take no more input, so the caller leaves its read
    // loop.
    co_return !ec;
  }
  if (m.Type == "resize") {
    // Sizes out of range are skipped and the stream goes on. The limits also keep both values
    // within unsigned short for the casts below.
    if (m.Cols >= 1 && m.Cols <= 500 && m.Rows >= 1 && m.Rows <= 200) {
      struct winsize ws {};
      ws.ws_row = static_cast<unsigned short>(m.Rows);
      ws.ws_col = static_cast<unsigned short>(m.Cols);
      ::ioctl(pty.native_handle(), TIOCSWINSZ, &ws);  // a failure is ignored
    }
    co_return true;
  }
  // The decoder lets negative counts through, so they are stopped here. Unknown types are ignored
  // without ending the stream.
  if (m.Type == "ack" && m.Bytes >= 0) flow.ack(m.Bytes);
  co_return true;
}

}  // namespace

asio::awaitable<std::pair<std::string, std::string>> Server::resolveRemoteMuxBinary(const std::string& host,
                                                                                   const std::string& mux) {
  hostBridge* bridge = hosts.bridge(host);
  if (!bridge) co_return std::pair<std::string, std::string>{};
  // One deadline is fixed before the request, so a silent daemon delays the terminal by a bounded
  // time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  auto res = co_await daemonRequest(*bridge, http::verb::get, "/v1/mux/binary?mux=" + queryEscape(mux), deadline,
                                    1 << 20);
  if (res.status != 200 || !res.bodyComplete) co_return std::pair<std::string, std::string>{};
  // Parsing with exceptions off yields a discarded value for bad JSON; is_object() is false for
  // that as well as for arrays and plain values.
  auto body = nlohmann::json::parse(res.body, nullptr, false);
  if (!body.is_object()) co_return std::pair<std::string, std::string>{};
  // A missing or null key reads as an empty string, while a value of another type gives nullopt. A
  // reply without "os" is therefore accepted, but one without "path" is not.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto path = text("path"), os = text("os");
  // For windows the path reaches the command line without shellQuote, so a path with one of these
  // characters is dropped and the caller falls back on the bare program name.
  if (!path || !os || path->empty() || path->find_first_of("\"'`$;|&<>\n\r\t") != std::string::npos)
    co_return std::pair<std::string, std::string>{};
  co_return std::pair{*path, *os};
}

// Refusals up to the pool check are ordinary HTTP replies. After that the connection is taken
// over: this coroutine reads client messages, while two spawned tasks move terminal output through
// a queue to the WebSocket. Whichever side ends first fires the shared signal, and the cleanup at
// the bottom runs for both.
asio::awaitable<void> Server::handlePTY(HttpExchange& ex) {
  // 1-3: method, POST's purpose, session name
  if (ex.method() != http::verb::get && ex.method() != http::verb::post) {
    co_await ex.write_empty(http::status::method_not_allowed);
    co_return;
  }
  bool post = ex.method() == http::verb::post;
  std::string mux = ex.query_value("mux").value_or("");
  std::string session = ex.query_value("muxSession").value_or("");
  std::string host = ex.query_value("host").value_or("");
  std::string pane = ex.query_value("pane").value_or("");
  std::optional<std::string> hideSidebar = ex.query_value("hideSidebar");
  // Only the presence of hideSidebar is tested here; its value is read further down.
  if (post && (mux != "herdr" || !hideSidebar)) {
    co_await ex.write_json_error(http::status::bad_request, "expected herdr and hideSidebar");
    co_return;
  }
  if (!validMuxSession(session)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid muxSession");
    co_return;
  }

  // 4: a named tmux server
  std::vector<std::string> serverArgs;
  if (mux.starts_with("tmux:")) {
    std::string name = mux.substr(5);
    auto args = PTYTmuxServerArgs(host, name);
    if (!args) {
      co_await ex.write_json_error(http::status::unprocessable_entity, "unknown tmux server " + name);
      co_return;
    }
    // From here on the server is carried by serverArgs alone, and the later tests see plain
    // "tmux".
    serverArgs = std::move(*args);
    mux = "tmux";
  }

  // 5: one pane belongs to a control stream
  if (!post && !pane.empty() && (mux == "herdr" || mux == "tmux")) {
    co_await ex.write_json_error(http::status::not_implemented, "not implemented");
    co_return;
  }

  // 6: the multiplexer command
  std::string program;
  std::vector<std::string> args;
  if (mux == "tmux") {
    program = "tmux";
    // Server options must stand before the subcommand: server "work" and session "main" give "tmux
    // -L work attach -t main".
    args = serverArgs;
    args.push_back("attach");
    if (!session.empty()) args.insert(args.end(), {"-t", session});
  } else if (mux == "herdr") {
    program = "herdr";
    if (!session.empty()) args = {"--session", session};
  } else {
    co_await ex.write_json_error(http::status::bad_request, "mux must be herdr or tmux");
    co_return;
  }

  // 7: herdr's sidebar, through the remote daemon
  if (mux == "herdr" && hideSidebar) {
    // Any value but "true", the empty one included, selects "compact".
    std::string mode = *hideSidebar == "true" ? "hidden" : "compact";
    auto err = co_await applyRemoteHerdrSidebar(host, mode, session);
    // A POST only sets the sidebar and ends here. For a GET the sidebar is a side matter: a
    // failure is logged and the terminal still opens.
    if (post) {
      if (err) {
        co_await ex.write_json_error(http::status::unprocessable_entity, *err);
      } else {
        co_await ex.write_empty(http::status::no_content);
      }
      co_return;
    }
    if (err) zorvi::log::warn("gateway pty: herdr sidebar not applied", {{"host", host}, {"mode", mode}, {"err", *err}});
  }

  // 8: ssh -t to the host, the multiplexer as the remote command
  hostBridge* bridge = hosts.bridge(host);
  if (!bridge) {
    co_await ex.write_json_error(http::status::bad_request, "invalid ssh host " + host);
    co_return;
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  auto [remotePath, remoteOS] = co_await resolveRemoteMuxBinary(host, program);
  // When the daemon gave no answer both strings are empty: words keeps the bare program name, to
  // be found by the remote shell, and the empty OS selects POSIX quoting below.
  if (!remotePath.empty()) words = remoteMuxCommand(remotePath, remoteOS, args);
  zorvi::SpawnOptions spawn;
  spawn.argv = {"ssh"};
  // ssh allocates no remote terminal by default when it is given a command, and the multiplexer
  // needs one; hence -t.
  auto ssh = sshArgs(host, hosts.controlDir(), {"-t"});
  spawn.argv.insert(spawn.argv.end(), ssh.begin(), ssh.end());
  spawn.argv.push_back(remoteCommandLine(remoteOS, words));

  // 9: the child's environment
  auto env = muxClientEnv();
  env.insert(env.end(), {"TERM=xterm-256color", "COLORTERM=truecolor"});
  spawn.env = WithUTF8Locale(std::move(env));
  spawn.pty = zorvi::PtySize{kPtyRows, kPtyCols};

  // 10: a slot in the pool, held until this handler returns
  if (!ptyStreams.acquire(host)) {
    co_await ex.write_json_error(http::status::too_many_requests, "too many pty streams for this host");
    co_return;
  }
  // Built only after acquire succeeded, so a refused request never gives back a slot it did not
  // get.
  ptyStreamSlot slot(ptyStreams, host);

  // 11: the WebSocket
  ex.hijacked = true;
  // The WebSocket layer has its own timeouts, set below; a deadline left on the TCP stream would
  // cut off a long session.
  ex.stream.expires_never();
  error_code nodelay;
  ex.stream.socket().set_option(tcp::no_delay(true), nodelay);  // keystroke echoes must not wait for Nagle
  PtyWebSocket ws(ex.stream);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  // A terminal may be silent for hours, so silence alone must not close it.
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  // A larger client message makes the read fail, which ends the stream.
  ws.read_message_max(kPtyClientMessageMax);
  // Terminal output is raw bytes and a chunk may end inside a UTF-8 character, which a text
  // message does not allow.
  ws.binary(true);
  error_code ec;
  if (!websocket::is_upgrade(ex.parser.get())) {
    // Not a handshake at all: the WebSocket server's plain refusal.
    http::response<http::string_body> res{http::status::upgrade_required, 11};
    res.set(http::field::connection, "close");
    res.set(http::field::upgrade, "websocket");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Upgrade Required";
    res.prepare_payload();
    co_await http::async_write(ex.stream, res, asio::redirect_error(asio::use_awaitable, ec));
    ex.stream.close();
    co_return;
  }
  // The handshake request has already been read from the socket, so the accept is given the parsed
  // copy instead of reading another.
  co_await ws.async_accept(ex.parser.get(), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    ex.stream.close();
    co_return;
  }

  // 12: the child on a fresh pseudo-terminal
  zorvi::ChildProcess child;
  // co_await is not allowed inside a catch block, so the failure is noted here and the close is
  // sent after it.
  bool started = true;
  try {
    child = zorvi::ChildProcess::spawn(spawn);
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    co_await ws.async_close(websocket::close_reason(websocket::close_code::internal_error, "pty start failed"),
                            asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  const pid_t pid = child.pid();
  zorvi::log::info("gateway pty: client attached", {{"mux", mux}, {"muxSession", session}, {"pid", pid}});

  // The stream: reader, writer and this task share one cancel signal.
  auto executor = co_await asio::this_coro::executor;
  CancelSignal cancel;
  // release() passes the master end to this descriptor, which is from now on the one to close it.
  asio::posix::stream_descriptor pty(executor, child.pty_master().release());
  ChunkQueue queue(executor, kPtyQueueChunks);
  ptyFlowControl flow(executor);
  TaskGroup tasks(executor);
  // Wakes what may be pending: a task on the queue, and reads or writes on the socket. It refers
  // to locals of this coroutine, as do both tasks.
  cancel.onFire([&] {
    queue.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws).socket().cancel(ignored);
  });

  // Set before either task starts, since one may finish at once and call done().
  tasks.count = 2;
  asio::co_spawn(executor, readPTYChunks(cancel, pty.native_handle(), queue),
                 [&](std::exception_ptr) { tasks.done(); });
  // The lambda is handed over uncalled, so co_spawn keeps its captures alive for as long as the
  // coroutine runs.
  asio::co_spawn(
      executor,
      [&]() -> asio::awaitable<void> {
        WriterEnd end = co_await writePTYChunks(cancel, ws, queue, flow);
        if (end == WriterEnd::outputEnded) {
          // All output is out: end with a normal close rather than a drop.
          error_code cec;
          co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, cec));
        }
        // Also releases the read loop below, which would otherwise wait for a client that has
        // nothing left to say.
        cancel.fire();
      },
      [&](std::exception_ptr) { tasks.done(); });

  beast::flat_buffer in;
  for (;;) {
    in.clear();
    co_await ws.async_read(in, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || cancel.fired()) break;
    auto msg = gatewayapi::decodePtyClientMessage(beast::buffers_to_string(in.data()));
    // A message that does not decode is skipped; it does not cost the client its session.
    if (!msg) continue;
    if (!co_await applyClientMessage(*msg, pty, flow)) break;
  }

  // On the way out: cancel, terminal closed, child killed and reaped, close.
  cancel.fire();
  error_code ignored;
  pty.close(ignored);
  // Both tasks use the queue, flow control and socket held in this frame, so they must end before
  // it does.
  co_await tasks.wait();
  child.signal(SIGKILL);
  // Collects the exit status after the kill, so no zombie process remains.
  co_await zorvi::async_wait_exit(child);
  zorvi::log::info("gateway pty: client detached", {{"mux", mux}, {"pid", pid}});
  // After the end of output the writer has already closed the WebSocket, and a second close is not
  // wanted.
  if (ws.is_open()) {
    co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
  }
  ex.stream.close();
}

}  // namespace hostproxy
