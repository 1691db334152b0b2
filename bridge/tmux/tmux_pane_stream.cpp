#include "tmux/tmux_pane_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <deque>
#include <memory>

#include "terminal/client_message.hpp"
#include "terminal/line_reader.hpp"
#include "terminal/pane_stream_child.hpp"
#include "terminal/stream_runner.hpp"
#include "terminal/stream_websocket.hpp"
#include "terminal/task_group.hpp"
#include "tmux/control_parser.hpp"
#include "tmux/control_session.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::bridge::tmux {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using terminal::CancelSignal;
using terminal::PtyWebSocket;
using terminal::ControlChild;

namespace {

constexpr std::size_t kQueueItems = 8;
constexpr std::size_t kBatchSize = 65536;
// Commands waiting for tmux to read them; typing waits beyond this.
constexpr std::size_t kStdinBacklog = 1 << 20;
// Commands of the stream's own (selections, sizes) beyond the typing backlog.
constexpr std::size_t kStdinLimit = 4 * kStdinBacklog;

int64_t query_int(const std::optional<std::string>& v) {
  if (!v) return 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  return ec == std::errc() && end == v->data() + v->size() ? n : 0;
}

// What goes to the client, in order: at most 8 items wait, so a slow
// client slows the reader, and so tmux. Single-threaded.
class ItemQueue {
 public:
  explicit ItemQueue(asio::any_io_executor ex) : changed_(ex) {}
  // False when the queue was closed meanwhile.
  asio::awaitable<bool> push(TmuxStreamItem item) {
    while (!closed_ && items_.size() >= kQueueItems) co_await changed_.wait();
    if (closed_) co_return false;
    items_.push_back(std::move(item));
    changed_.notify();
    co_return true;
  }
  // Waits for an item; nullopt once the queue is closed and empty.
  asio::awaitable<std::optional<TmuxStreamItem>> pop() {
    while (!closed_ && items_.empty()) co_await changed_.wait();
    co_return try_pop();
  }
  std::optional<TmuxStreamItem> try_pop() {
    if (items_.empty()) return std::nullopt;
    std::optional<TmuxStreamItem> item(std::move(items_.front()));
    items_.pop_front();
    changed_.notify();
    return item;
  }
  void close() {
    closed_ = true;
    changed_.notify();
  }

 private:
  std::deque<TmuxStreamItem> items_;
  bool closed_ = false;
  terminal::Notifier changed_;
};

// Everything one stream's tasks share; lives on the handler's frame.
struct Stream {
  Stream(asio::any_io_executor ex, ControlChild& child, PtyWebSocket& ws)
      : child(child), ws(ws), runner(ex), out(ex), flow(ex), stdin_queued(ex), stdin_written(ex),
        session([this](std::string line) {
          // A tmux that stops reading must not make its commands pile up.
          if (stdin_buffer.size() > kStdinLimit) {
            if (exit_reason.empty()) exit_reason = "tmux stopped reading its commands";
            cancel.fire();
            return;
          }
          stdin_buffer += line;
          stdin_buffer += '\n';
          stdin_queued.notify();
        }) {}

  ControlChild& child;
  PtyWebSocket& ws;
  terminal::StreamRunner runner;
  CancelSignal& cancel = runner.cancel;
  ItemQueue out;
  terminal::PtyFlowControl flow;
  std::string stdin_buffer;  // commands not yet handed to tmux, in order
  terminal::Notifier stdin_queued, stdin_written;
  TmuxControlSession session;
  bool attached = false;
  std::string initial_pane;
  bool output_ended = false;
  std::string exit_reason;
};

// Writes queued commands to tmux in the order they were queued.
asio::awaitable<void> write_tmux_stdin(Stream& s) {
  std::string sending;
  while (!s.cancel.fired()) {
    if (s.stdin_buffer.empty()) {
      co_await s.stdin_queued.wait();
      continue;
    }
    sending.swap(s.stdin_buffer);
    s.stdin_buffer.clear();
    error_code ec;
    co_await asio::async_write(s.child.in(), asio::buffer(sending), asio::redirect_error(asio::use_awaitable, ec));
    sending.clear();
    s.stdin_written.notify();
    if (ec) {
      s.cancel.fire();
      co_return;
    }
  }
}

// A repaint can be megabytes: it goes out in pieces of one batch each, so
// flow control holds it back like any other output.
asio::awaitable<void> emit(Stream& s, std::vector<TmuxStreamItem>& items) {
  for (auto& item : items) {
    if (!item.control && item.bytes.size() > kBatchSize) {
      std::string_view whole = item.bytes;
      for (std::size_t at = 0; at < whole.size(); at += kBatchSize) {
        TmuxStreamItem piece;
        piece.bytes = std::string(whole.substr(at, kBatchSize));
        // (No co_await inside a condition: GCC 12 miscompiles it.)
        bool queued = co_await s.out.push(std::move(piece));
        if (!queued) co_return;
      }
      continue;
    }
    bool queued = co_await s.out.push(std::move(item));
    if (!queued) co_return;
  }
}

// Feeds one line to the parser and the session; false when tmux said %exit.
asio::awaitable<bool> take_line(Stream& s, TmuxControlParser& parser, std::string_view line) {
  auto ev = parser.feed(line);
  if (!ev) co_return true;
  auto outcome = s.session.handle(*ev);
  // The pane is selected once tmux has attached this client: a switch-client
  // sent earlier fails, and the pane's output would never be forwarded.
  if (ev->kind == TmuxControlEvent::Kind::session && !s.attached) {
    s.attached = true;
    s.session.select_pane(s.initial_pane);
  }
  co_await emit(s, outcome.items);
  if (outcome.stop) {
    s.exit_reason = outcome.reason;
    co_return false;
  }
  co_return true;
}

// Reads tmux's output line by line; every line, empty ones included (they
// are lines of a capture), goes to the parser.
asio::awaitable<void> read_tmux(Stream& s) {
  TmuxControlParser parser;
  parser.stream_reply_lines(true);
  auto end = co_await terminal::read_lines(
      s.child.out(), s.cancel, [&s, &parser](std::string_view line) { return take_line(s, parser, line); },
      terminal::kControlLineMax);
  if (end == terminal::LinesEnd::output_ended) s.output_ended = true;
  if (end == terminal::LinesEnd::too_long) {
    s.exit_reason = "tmux control line longer than " + std::to_string(terminal::kControlLineMax) + " bytes";
    zorvi::common::log::warn("gateway pty: tmux control line too long", {{"limit", terminal::kControlLineMax}});
  }
  s.out.close();
}

// The only writer to the WebSocket. Size messages go out as text and never
// count for flow control; terminal bytes are gathered into binary messages
// of up to about 64 KiB.
asio::awaitable<void> write_tmux_stream_items(Stream& s) {
  std::optional<TmuxStreamItem> held;
  std::string batch;
  batch.reserve(kBatchSize);
  for (;;) {
    if (co_await s.flow.wait(s.cancel)) break;
    std::optional<TmuxStreamItem> item = std::move(held);
    held.reset();
    if (!item) item = co_await s.out.pop();
    if (!item || s.cancel.fired()) break;
    if (item->control) {
      bool sent = co_await terminal::write_stream_message(s.ws, item->bytes, true);
      if (!sent) break;
      continue;
    }
    batch = std::move(item->bytes);
    while (batch.size() < kBatchSize) {
      auto more = s.out.try_pop();
      if (!more) break;
      if (more->control) {
        held = std::move(more);
        break;
      }
      batch += more->bytes;
    }
    bool sent = co_await terminal::write_stream_message(s.ws, batch, false);
    if (!sent) break;
    s.flow.add_sent(int64_t(batch.size()));
  }
  s.cancel.fire();
}

asio::awaitable<bool> apply_client_message(Stream& s, const terminal::PtyClientMessage& m) {
  switch (m.kind) {
    case terminal::ClientMessageKind::input:
      while (s.stdin_buffer.size() > kStdinBacklog && !s.cancel.fired()) co_await s.stdin_written.wait();
      s.session.input(m.data);
      break;
    case terminal::ClientMessageKind::resize:
      s.session.resize(m.cols, m.rows);
      break;
    case terminal::ClientMessageKind::select:
      if (!valid_tmux_pane(m.pane)) break;
      if (s.attached) {
        s.session.select_pane(m.pane);
      } else {
        s.initial_pane = m.pane;
      }
      break;
    default:
      break;
  }
  co_return true;
}

}  // namespace

// GCC 12 reports a false mismatch on the coroutine frame's own delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> handle_tmux_control(terminal::StreamContext& streams, HttpExchange& ex,
                                          const std::string& host, const std::vector<std::string>& server_args,
                                          const std::string& session, const std::string& pane) {
  if (!valid_tmux_pane(pane)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid pane");
    co_return;
  }
  std::vector<std::string> args = server_args;
  args.insert(args.end(), {"-u", "-C", "attach"});
  if (!session.empty()) args.insert(args.end(), {"-t", session});

  PtyWebSocket ws(ex.stream);
  auto opened = co_await terminal::open_control_stream(streams, ex, ws, host, "tmux", args, "tmux control start failed");
  if (!opened) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto& child = opened->child;
  const pid_t pid = child->pid();
  zorvi::common::log::info("gateway pty: tmux control attached",
                   {{"pane", pane}, {"muxSession", session}, {"host", host}, {"pid", pid}});

  Stream s(executor, *child, ws);
  s.initial_pane = pane;
  s.session.set_client_size(query_int(ex.query_value("cols")), query_int(ex.query_value("rows")));
  s.cancel.on_fire([&] {
    s.out.close();
    s.stdin_queued.notify();
    s.stdin_written.notify();
    error_code ignored;
    s.child.out().cancel(ignored);
    s.child.in().cancel(ignored);
  });

  s.runner.spawn_output(read_tmux(s));
  s.runner.spawn_writer(write_tmux_stream_items(s));
  s.runner.spawn_output(write_tmux_stdin(s));
  s.runner.spawn_client_reader(ws, s.flow, [&s](const terminal::PtyClientMessage& m) { return apply_client_message(s, m); });

  co_await s.runner.writer_ended();
  s.cancel.fire();
  co_await terminal::end_control_stream(ex, ws, *opened, s.exit_reason, s.output_ended, s.runner, [&] {
    zorvi::common::log::info("gateway pty: tmux control detached", {{"pid", pid}});
  });
}

#pragma GCC diagnostic pop

}  // namespace zorvi::bridge::tmux
