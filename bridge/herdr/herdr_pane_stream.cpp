/*
 * Connects a web client's websocket to a herdr pane control process, with the task handling left
 * to a StreamRunner. Output lines are parsed by take_record and their bytes queued, write_output
 * sends the queue to the websocket, and apply_client_message writes the client's records to herdr.
 * All three work on one Stream and stop through its cancel signal. The handler checks the request,
 * opens the stream, starts the tasks, and ends the stream after the writer is done.
 */
#include "herdr/herdr_pane_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>

#include "herdr/control_protocol.hpp"
#include "terminal/client_message.hpp"
#include "terminal/line_reader.hpp"
#include "terminal/pane_stream_child.hpp"
#include "terminal/stream_runner.hpp"
#include "terminal/stream_websocket.hpp"
#include "terminal/terminal_stream.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge::herdr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using terminal::CancelSignal;
using terminal::ChunkQueue;
using terminal::PtyWebSocket;
using terminal::ControlChild;

namespace {

// Used by all three tasks by reference, so it has to stay in place until they are finished.
struct Stream {
  Stream(asio::any_io_executor ex, ControlChild& child)
      : child(child), runner(ex), chunks(ex, terminal::kPtyQueueChunks), flow(ex) {}
  ControlChild& child;
  terminal::StreamRunner runner;
  // Another name for the runner's own signal, so a cancel from either side is the same event.
  // runner must stay declared before it, and a copied Stream would still refer to the old one's
  // signal.
  CancelSignal& cancel = runner.cancel;
  ChunkQueue chunks;
  terminal::PtyFlowControl flow;
  bool output_ended = false;
  std::string closed_reason;
};

asio::awaitable<bool> queue_bytes(Stream& s, std::string bytes) {
  if (bytes.empty()) co_return true;
  // Passed as a copy: a refused try_send need not leave its argument intact.
  if (s.chunks.try_send(error_code{}, bytes)) co_return true;
  error_code ec;
  // A full queue makes the output reader wait here, which in turn stops it from reading more from
  // herdr.
  co_await s.chunks.async_send(error_code{}, std::move(bytes), asio::redirect_error(asio::use_awaitable, ec));
  // The cancel may fire during the wait, so a send without error is not enough to go on.
  co_return !ec && !s.cancel.fired();
}

// One output record; false once herdr has said the terminal closed.
asio::awaitable<bool> take_record(Stream& s, std::string_view line) {
  auto rec = parse_herdr_control_line(line);
  if (!rec.error.empty()) zorvi::common::log::warn("gateway pty: bad herdr control record", {{"err", rec.error}});
  // The bytes are queued before closed is looked at, and a false result means that the queue is
  // gone or the stream was cancelled, so reading stops.
  if (!co_await queue_bytes(s, std::move(rec.bytes))) co_return false;
  if (rec.closed) {
    s.closed_reason = rec.reason;
    co_return false;
  }
  co_return true;
}

// herdr's output records, one per line; a bad one is logged and skipped.
asio::awaitable<void> read_herdr(Stream& s) {
  auto end = co_await terminal::read_lines(
      s.child.out(), s.cancel, [&s](std::string_view line) { return take_record(s, line); }, terminal::kControlLineMax);
  // Keeps the end of herdr's output apart from the other ways reading can stop, such as a record
  // over the limit; end_control_stream is given the result.
  s.output_ended = end == terminal::LinesEnd::output_ended;
  // An overlong record ends the stream, and the reason set here takes the place of one from herdr.
  if (end == terminal::LinesEnd::too_long) {
    s.closed_reason = "herdr control record longer than " + std::to_string(terminal::kControlLineMax) + " bytes";
    zorvi::common::log::warn("gateway pty: herdr control record too long", {{"limit", terminal::kControlLineMax}});
  }
  // Once cancelled, the queue is closed and an end mark could not be delivered.
  if (s.cancel.fired()) co_return;
  error_code ec;
  // Sent as an error code with an empty chunk, behind the output already queued.
  co_await s.chunks.async_send(asio::error::eof, std::string{}, asio::redirect_error(asio::use_awaitable, ec));
}

// Client messages become herdr's input records. The client reader is
// herdr's only writer, so records never interleave.
asio::awaitable<bool> apply_client_message(Stream& s, const terminal::PtyClientMessage& m) {
  auto record = herdr_control_command(m);
  // Messages without a herdr record, including sizes out of range, are passed over and count as
  // success, so one of them does not end the connection.
  if (!record) co_return true;
  error_code ec;
  // The record stays in this coroutine's frame until the write is complete, as async_write needs
  // its buffer alive for that long.
  co_await asio::async_write(s.child.in(), asio::buffer(*record), asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> write_output(Stream& s, PtyWebSocket& ws) {
  co_await terminal::write_pty_chunks(s.cancel, ws, s.chunks, s.flow);
}

}  // namespace

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> handle_herdr_control(terminal::StreamContext& streams, HttpExchange& ex,
                                           const std::string& host, const std::string& session,
                                           const std::string& pane) {
  // The name ends up among the process arguments and is refused here, before the websocket exists,
  // so the answer can be an ordinary 400.
  if (!valid_herdr_pane(pane)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid pane");
    co_return;
  }
  // A missing query value becomes empty text, which herdr_control_cols turns into its default of
  // 120 columns; rows become 32 in the same way.
  int64_t cols = herdr_control_cols(ex.query_value("cols").value_or(""));
  int64_t rows = herdr_control_rows(ex.query_value("rows").value_or(""));
  auto args = herdr_control_args(session, pane, cols, rows);

  PtyWebSocket ws(ex.stream);
  auto opened =
      co_await terminal::open_control_stream(streams, ex, ws, host, "herdr", args, "herdr control start failed");
  if (!opened) co_return;
  // Output chunks need not be whole UTF-8 characters, which text frames would require.
  ws.binary(true);
  auto executor = co_await asio::this_coro::executor;
  auto& child = opened->child;
  const pid_t pid = child->pid();
  zorvi::common::log::info("gateway pty: herdr pane controlled",
                   {{"pane", pane}, {"muxSession", session}, {"host", host}, {"pid", pid}});

  Stream s(executor, *child);
  // Installed before the tasks start, so a cancel from the first of them already finds it. Closing
  // the queue as well as cancelling it matters: cancel() ends only operations that are waiting
  // now, while close() also refuses the later ones.
  s.cancel.on_fire([&] {
    s.chunks.cancel();
    s.chunks.close();
    error_code ignored;
    s.child.out().cancel(ignored);
    s.child.in().cancel(ignored);
  });

  // The output reader and the writer meet only at the queue; the client reader also gets flow, the
  // same object the writer uses to pace its sending.
  s.runner.spawn_output(read_herdr(s));
  s.runner.spawn_writer(write_output(s, ws));
  s.runner.spawn_client_reader(ws, s.flow, [&s](const terminal::PtyClientMessage& m) { return apply_client_message(s, m); });

  co_await s.runner.writer_ended();
  // Fired whatever ended the writer, so a reader still waiting on herdr's pipe or on a full queue
  // is released before the shutdown below.
  s.cancel.fire();
  // The tasks hold references to s, ws and the child, so they must be finished before this frame
  // goes away; the runner is handed over along with the reason and the output state.
  co_await terminal::end_control_stream(ex, ws, *opened, s.closed_reason, s.output_ended, s.runner, [&] {
    zorvi::common::log::info("gateway pty: herdr pane released", {{"pane", pane}, {"pid", pid}});
  });
}

#pragma GCC diagnostic pop

}  // namespace zorvi::bridge::herdr
