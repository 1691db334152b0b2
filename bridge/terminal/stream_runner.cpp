/*
 * Runs a stream's coroutines on one executor and tracks when they end. Output tasks and the writer
 * share one task group, the client reader has its own, and the writer also sets a latch. Both the
 * reader and the writer fire `cancel` as they finish. Completion handlers capture `this`, so the
 * runner must outlive its tasks, which is why the owner awaits both groups.
 */
#include "terminal/stream_runner.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

asio::awaitable<void> read_client(PtyWebSocket& ws, PtyFlowControl& flow, CancelSignal& cancel,
                                  ClientMessageApplier apply) {
  beast::flat_buffer in;
  for (;;) {
    in.clear();
    error_code ec;
    co_await ws.async_read(in, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    auto m = decode_pty_client_message(beast::buffers_to_string(in.data()));
    // Once the stream ends, reading goes on until the WebSocket closes, so
    // a closing handshake still gets its answer.
    if (!m || cancel.fired()) continue;
    if (m->kind == ClientMessageKind::ack) {
      // A negative count decodes as a valid message, so it is dropped here before it reaches flow
      // control.
      if (m->bytes >= 0) flow.ack(m->bytes);
      continue;
    }
    bool going = co_await apply(*m);
    if (!going) break;
  }
  cancel.fire();
}

}  // namespace

StreamRunner::StreamRunner(asio::any_io_executor ex) : ex_(ex), output_(ex), client_(ex), writer_done_(ex) {}

void StreamRunner::spawn_output(asio::awaitable<void> task) {
  // Counted before the spawn, so a wait that starts right afterwards already sees this task as
  // pending.
  output_.add();
  asio::co_spawn(ex_, std::move(task), [this](std::exception_ptr) { output_.done(); });
}

void StreamRunner::spawn_writer(asio::awaitable<void> task) {
  output_.add();
  // The task and the signal are parameters, not captures: the coroutine frame keeps its
  // parameters, while captures would be gone with `run` once this function returns.
  auto run = [](asio::awaitable<void> task, CancelSignal& cancel) -> asio::awaitable<void> {
    co_await std::move(task);
    cancel.fire();
  };
  asio::co_spawn(ex_, run(std::move(task), cancel), [this](std::exception_ptr) {
    writer_done_.set();
    output_.done();
  });
}

void StreamRunner::spawn_client_reader(PtyWebSocket& ws, PtyFlowControl& flow, ClientMessageApplier apply) {
  client_.add();
  asio::co_spawn(ex_, read_client(ws, flow, cancel, std::move(apply)), [this](std::exception_ptr) { client_.done(); });
}

}  // namespace zorvi::bridge::terminal
