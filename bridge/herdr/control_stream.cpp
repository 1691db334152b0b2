/*
 * Bridges a web client's websocket to a herdr pane control process. One task splits the process's
 * output into records and queues their bytes, a second sends the queue to the websocket, and a
 * third turns client messages into input records. They share a Stream, whose cancel signal is the
 * common way to stop: the client reader and the writer fire it when they end, and the handler
 * waits for the writer before it closes everything down.
 */
#include "control_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>

#include "terminal/control_stream.hpp"
#include "terminal/stream_websocket.hpp"
#include "terminal/task_group.hpp"
#include "control_protocol.hpp"
#include "terminal/client_message.hpp"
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

constexpr std::size_t kReadSize = 16384;

// Shared by the three tasks through references, so it must outlive them; it lives in the handler's
// coroutine frame. output_ended and closed_reason are set by the output reader and used once the
// writer has ended.
struct Stream {
  Stream(asio::any_io_executor ex, ControlChild& child, PtyWebSocket& ws)
      : child(child), ws(ws), chunks(ex, terminal::kPtyQueueChunks), flow(ex) {}
  ControlChild& child;
  PtyWebSocket& ws;
  CancelSignal cancel;
  ChunkQueue chunks;
  terminal::PtyFlowControl flow;
  bool output_ended = false;
  std::string closed_reason;
};

asio::awaitable<bool> queue_bytes(Stream& s, std::string bytes) {
  // Records without output, such as a closed one, put no empty chunk in the queue.
  if (bytes.empty()) co_return true;
  if (s.chunks.try_send(error_code{}, std::move(bytes))) co_return true;
  error_code ec;
  co_await s.chunks.async_send(error_code{}, std::move(bytes), asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec && !s.cancel.fired();
}

// herdr's output records, one per line; a bad one is logged and skipped.
asio::awaitable<void> read_herdr(Stream& s) {
  std::string pending;
  // Length of the part of pending already searched for a newline, so a long record arriving in
  // pieces is not searched from its start each time. After "ab" it is 2; when "c\nd" follows, the
  // search starts at 2, takes "abc", and leaves "d" with scanned 1.
  std::size_t scanned = 0;
  auto buf = std::make_unique<char[]>(kReadSize);
  bool going = true;
  auto take = [&](std::string_view line) -> asio::awaitable<bool> {
    auto rec = parse_herdr_control_line(line);
    if (!rec.error.empty()) zorvi::common::log::warn("gateway pty: bad herdr control record", {{"err", rec.error}});
    if (!co_await queue_bytes(s, std::move(rec.bytes))) co_return false;
    if (rec.closed) {
      s.closed_reason = rec.reason;
      co_return false;
    }
    co_return true;
  };
  while (going && !s.cancel.fired()) {
    error_code ec;
    std::size_t n = co_await s.child.out().async_read_some(asio::buffer(buf.get(), kReadSize),
                                                            asio::redirect_error(asio::use_awaitable, ec));
    pending.append(buf.get(), n);
    std::size_t start = 0;
    for (std::size_t nl; going && (nl = pending.find('\n', std::max(start, scanned))) != std::string::npos;
         start = nl + 1)
      going = co_await take(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
    scanned = pending.size();
    // Measured on the unfinished rest once whole lines are gone, which keeps a record without a
    // newline from growing pending without end.
    if (going && pending.size() > terminal::kControlLineMax) {
      s.closed_reason = "herdr control record longer than " + std::to_string(terminal::kControlLineMax) + " bytes";
      zorvi::common::log::warn("gateway pty: herdr control record too long", {{"bytes", pending.size()}});
      break;
    }
    if (ec) {
      // An aborted read comes from a cancel, which does not mean that herdr's output is over.
      if (ec != asio::error::operation_aborted) s.output_ended = true;
      // A last record that came without its newline is still taken.
      if (going && !pending.empty()) co_await take(pending);
      break;
    }
  }
  // The cancel handler has closed the queue by now, so there is nobody to tell about the end.
  if (s.cancel.fired()) co_return;
  error_code ec;
  // The end mark goes through the same queue as the output, behind the chunks already waiting
  // there.
  co_await s.chunks.async_send(asio::error::eof, std::string{}, asio::redirect_error(asio::use_awaitable, ec));
}

// Client messages to herdr's input records. This task is herdr's only
// writer, so records never interleave.
asio::awaitable<void> read_client_messages(Stream& s) {
  beast::flat_buffer in;
  for (;;) {
    in.clear();
    error_code ec;
    co_await s.ws.async_read(in, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    auto m = terminal::decode_pty_client_message(beast::buffers_to_string(in.data()));
    // A message that cannot be decoded is dropped and the connection stays up. After a cancel,
    // messages are read and thrown away until the read itself fails.
    if (!m || s.cancel.fired()) continue;
    if (m->type == "ack") {
      // Acks are for the flow control between gateway and client and do not go to herdr; a
      // negative count is ignored.
      if (m->bytes >= 0) s.flow.ack(m->bytes);
      continue;
    }
    auto record = herdr_control_command(*m);
    if (!record) continue;
    co_await asio::async_write(s.child.in(), asio::buffer(*record), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  // Reached when the websocket read or the write to herdr fails, so that the other tasks do not
  // wait for a client that is gone.
  s.cancel.fire();
}

}  // namespace

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> handle_herdr_control(terminal::StreamContext& streams, HttpExchange& ex,
                                           const std::string& host, const std::string& session,
                                           const std::string& pane) {
  // Checked before the websocket is opened, while a plain HTTP error can still be sent.
  if (!valid_herdr_pane(pane)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid pane");
    co_return;
  }
  int64_t cols = herdr_control_cols(ex.query_value("cols").value_or(""));
  int64_t rows = herdr_control_rows(ex.query_value("rows").value_or(""));
  auto args = herdr_control_args(session, pane, cols, rows);

  PtyWebSocket ws(ex.stream);
  auto opened =
      co_await terminal::open_control_stream(streams, ex, ws, host, "herdr", args, "herdr control start failed");
  if (!opened) co_return;
  // Terminal output can be cut in the middle of a character, and websocket text frames must be
  // valid UTF-8.
  ws.binary(true);
  auto executor = co_await asio::this_coro::executor;
  auto& child = opened->child;
  const pid_t pid = child->pid();
  zorvi::common::log::info("gateway pty: herdr pane controlled",
                   {{"pane", pane}, {"muxSession", session}, {"host", host}, {"pid", pid}});

  Stream s(executor, *child, ws);
  // Wakes every place where a task can wait on the queue or the pipes: cancel() ends pending queue
  // operations, close() refuses later ones, and the pipe calls end a read or write under way. The
  // websocket read is not touched here.
  s.cancel.on_fire([&] {
    s.chunks.cancel();
    s.chunks.close();
    error_code ignored;
    s.child.out().cancel(ignored);
    s.child.in().cancel(ignored);
  });

  // The client reader is counted apart from the other two, since its websocket read can go on
  // after the cancel has ended their waits.
  terminal::TaskGroup tasks(executor), client(executor);
  terminal::Latch writer_done(executor);
  // Counted before the spawn, so the group cannot look empty while the task is starting. The
  // completion handler also runs after an exception, which keeps the count right.
  tasks.add();
  asio::co_spawn(executor, read_herdr(s), [&](std::exception_ptr) { tasks.done(); });
  tasks.add();
  asio::co_spawn(
      executor,
      [&]() -> asio::awaitable<void> {
        co_await terminal::write_pty_chunks(s.cancel, ws, s.chunks, s.flow);
        s.cancel.fire();
      },
      [&](std::exception_ptr) {
        writer_done.set();
        tasks.done();
      });
  client.add();
  asio::co_spawn(executor, read_client_messages(s), [&](std::exception_ptr) { client.done(); });

  co_await writer_done.wait();
  // The writer task's own fire is skipped if sending throws; this one makes sure the output reader
  // is stopped in that case too.
  s.cancel.fire();
  co_await terminal::end_control_stream(ex, ws, *opened, s.closed_reason, s.output_ended, tasks, client, [&] {
    zorvi::common::log::info("gateway pty: herdr pane released", {{"pane", pane}, {"pid", pid}});
  });
}

#pragma GCC diagnostic pop

}  // namespace zorvi::bridge::herdr
