// The stream runner over a real WebSocket: client messages decoded once and
// dispatched by kind, acknowledgements to flow control, and the ways a
// stream ends.
#include "terminal/stream_runner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A connected WebSocket: the stream's end as the bridge holds it, and a client.
struct WebSocketPair {
  // Finishes both sides of the handshake before it returns, because the two coroutines refer to
  // `acceptor` and `ready`, which are locals here.
  explicit WebSocketPair(asio::io_context& io) : server_tcp(io), server(server_tcp), client(io) {
    // Port 0 lets the system pick a free port, which the client then reads back from the acceptor.
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    int ready = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          server_tcp.socket() = co_await acceptor.async_accept(asio::use_awaitable);
          co_await server.async_accept(asio::use_awaitable);
          ++ready;
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await client.next_layer().async_connect(acceptor.local_endpoint(), asio::use_awaitable);
          co_await client.async_handshake("127.0.0.1", "/", asio::use_awaitable);
          ++ready;
        },
        asio::detached);
    // `run_one` returns 0 when no work is left, so a handshake that ends early leaves the loop and
    // shows up as a count below 2.
    while (ready < 2 && io.run_one() > 0) {
    }
    EXPECT_EQ(ready, 2);
  }
  // Declared before `server`, whose constructor takes it, since members are initialised in
  // declaration order.
  beast::tcp_stream server_tcp;
  PtyWebSocket server;
  websocket::stream<beast::tcp_stream> client;
};

// Drives the loop one handler at a time until the condition holds or no work remains, so the test
// stops as soon as it has its answer.
template <class Pred>
void run_until(asio::io_context& io, Pred done) {
  // A context that ran out of work stays stopped, and `run_one` would return 0 at once without
  // this.
  io.restart();
  while (!done() && io.run_one() > 0) {
  }
  ASSERT_TRUE(done());
}

// Each row lists what the client sends, the kinds that must reach the applier in order, and the
// acknowledged bytes flow control must hold at the end. Acknowledgements never appear among the
// applied kinds.
TEST(StreamRunner, ClientMessagesDecodedOnceAndDispatchedByKind) {
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    bool client_closes;
    bool cancelled_before;
    std::vector<ClientMessageKind> applied;
    int64_t acked;
  } cases[] = {
      {"acks go to flow control, the rest in order",
       {R"({"type":"ack","bytes":100})", R"({"type":"input","data":"x"})", R"({"type":"resize","cols":80,"rows":24})"},
       true, false, {ClientMessageKind::input, ClientMessageKind::resize}, 100},
      {"text that does not decode is skipped",
       {"{", R"({"type":"resize","cols":"80"})", R"({"type":"scroll","direction":"up","lines":3})"},
       true, false, {ClientMessageKind::scroll}, 0},
      {"a negative ack is ignored, an unknown type still reaches the stream",
       {R"({"type":"ack","bytes":-5})", R"({"type":"hello"})"}, true, false, {ClientMessageKind::unknown}, 0},
      {"a message that ends the stream is the last one applied",
       {R"({"type":"input","data":"a"})", R"({"type":"select","pane":"%1"})", R"({"type":"input","data":"b"})"},
       false, false, {ClientMessageKind::input, ClientMessageKind::select}, 0},
      {"after the stream ended nothing is applied until the client closes",
       {R"({"type":"input","data":"a"})", R"({"type":"ack","bytes":7})"}, true, true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    WebSocketPair ws(io);
    StreamRunner runner(io.get_executor());
    PtyFlowControl flow(io.get_executor());
    // Fired before the reader starts, so it still reads both messages but drops them: nothing is
    // applied and the 7 acknowledged bytes are not counted. Only the client's close ends the
    // reading.
    if (c.cancelled_before) runner.cancel.fire();
    std::vector<ClientMessageKind> applied;
    bool client_ended = false;
    runner.spawn_client_reader(ws.server, flow, [&](const PtyClientMessage& m) -> asio::awaitable<bool> {
      applied.push_back(m.kind);
      // A `select` stands for the message that ends the stream, so in that row the input "b" sent
      // after it must not be recorded.
      co_return m.kind != ClientMessageKind::select;
    });
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          for (const auto& text : c.sent) co_await ws.client.async_write(asio::buffer(text), asio::use_awaitable);
          // The row that leaves the socket open shows that the applier's false is enough to end
          // the reader, with no help from a close.
          if (c.client_closes) co_await ws.client.async_close(websocket::close_code::normal, asio::use_awaitable);
        },
        asio::detached);
    asio::co_spawn(io, runner.client_ended(), [&](std::exception_ptr) { client_ended = true; });
    run_until(io, [&] { return client_ended; });
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(flow.acked(), c.acked);
    // However the reader ended, by a close or by the applier, it must leave the signal fired so
    // that the stream's other tasks stop.
    EXPECT_TRUE(runner.cancel.fired());
  }
}

// Covers both directions: a writer that returns must fire `cancel` and so stop the output task,
// and a `cancel` fired elsewhere must stop the writer and the output task alike.
TEST(StreamRunner, TheWritersEndEndsEveryOutputTask) {
  enum class Ender { writer_returns, cancel_fired_elsewhere };
  for (Ender ender : {Ender::writer_returns, Ender::cancel_fired_elsewhere}) {
    SCOPED_TRACE(int(ender));
    asio::io_context io;
    StreamRunner runner(io.get_executor());
    Latch stopped(io.get_executor());
    // The latch turns the signal into something a coroutine can await, so `until_cancelled` acts
    // as a task that ends only on cancellation.
    runner.cancel.on_fire([&] { stopped.set(); });
    auto until_cancelled = [&]() -> asio::awaitable<void> { co_await stopped.wait(); };
    runner.spawn_output(until_cancelled());
    if (ender == Ender::writer_returns) {
      // This writer returns at once, so nothing but the runner's own wrapper can fire the signal
      // that releases the output task.
      runner.spawn_writer([]() -> asio::awaitable<void> { co_return; }());
    } else {
      runner.spawn_writer(until_cancelled());
      // Posted so that the signal fires from inside the running loop, not during setup.
      asio::post(io, [&] { runner.cancel.fire(); });
    }
    bool writer_ended = false, output_ended = false;
    asio::co_spawn(io, runner.writer_ended(), [&](std::exception_ptr) { writer_ended = true; });
    asio::co_spawn(io, runner.output_ended(), [&](std::exception_ptr) { output_ended = true; });
    // The writer counts in the output group too, so `output_ended` needs both tasks to finish,
    // while `writer_ended` needs the writer alone.
    run_until(io, [&] { return writer_ended && output_ended; });
    EXPECT_TRUE(runner.cancel.fired());
  }
}

}  // namespace
}  // namespace zorvi::bridge::terminal
