#include "terminal/terminal_stream.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>

#include <memory>
#include <span>

#include "terminal/write_watchdog.hpp"

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

void shut_chunk_queue(ChunkQueue& queue) {
  queue.cancel();  // wakes a parked sender or receiver
  queue.close();   // and refuses every later send at once
}

asio::awaitable<WriterEnd> write_pty_chunks(CancelSignal& cancel, PtyWebSocket& ws, ChunkQueue& queue,
                                            PtyFlowControl& flow, SpareChunks* spares) {
  auto executor = co_await asio::this_coro::executor;
  WriteWatchdog watchdog(executor, std::chrono::seconds(10), [&ws] {
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  });
  // The batch is the queued chunks themselves, written as one message.
  std::vector<std::string> batch;
  std::vector<asio::const_buffer> pieces;
  batch.reserve(kPtyQueueChunks + 1);
  pieces.reserve(kPtyQueueChunks + 1);
  for (;;) {
    if (co_await flow.wait(cancel)) co_return WriterEnd::cancelled;
    error_code ec;
    std::string chunk = co_await queue.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return WriterEnd::output_ended;
    if (ec || cancel.fired()) co_return WriterEnd::cancelled;
    std::size_t size = chunk.size();
    batch.push_back(std::move(chunk));
    bool ended = false;
    while (size < kPtyBatchSize && !ended) {
      bool got = queue.try_receive([&](error_code e, std::string more) {
        if (e) {
          ended = true;
        } else {
          size += more.size();
          batch.push_back(std::move(more));
        }
      });
      if (!got) break;
    }
    for (const auto& piece : batch) pieces.emplace_back(piece.data(), piece.size());
    watchdog.begin();
    co_await ws.async_write(std::span<const asio::const_buffer>(pieces), asio::redirect_error(asio::use_awaitable, ec));
    watchdog.end();
    pieces.clear();
    for (auto& piece : batch) {
      if (spares) {
        piece.clear();
        spares->give(std::move(piece));
      }
    }
    batch.clear();
    if (ec) co_return WriterEnd::write_failed;
    flow.add_sent(int64_t(size));
    if (ended) co_return WriterEnd::output_ended;
  }
}

namespace {

// A chunk the queue takes only by building its message from it: the string
// moves out in that conversion, so a refused try_send, which builds no
// message, leaves it whole for the waiting send without copying it.
class MoveWhenTaken {
 public:
  explicit MoveWhenTaken(std::string& chunk) : chunk_(chunk) {}
  operator std::string() && { return std::move(chunk_); }

 private:
  std::string& chunk_;
};

}  // namespace

asio::awaitable<void> read_pty_chunks(CancelSignal& cancel, int pty_fd, ChunkQueue& queue, SpareChunks* spares) {
  auto executor = co_await asio::this_coro::executor;
  // A duplicate, so the handler can close the terminal while this read is parked.
  auto pty = std::make_shared<asio::posix::stream_descriptor>(executor, ::fcntl(pty_fd, F_DUPFD_CLOEXEC, 0));
  // A read may complete just as the stream ends; the queue then refuses the
  // chunk instead of parking this task on a queue nobody empties any more.
  cancel.on_fire([weak = std::weak_ptr(pty), &queue] {
    error_code ignored;
    if (auto p = weak.lock()) p->cancel(ignored);
    shut_chunk_queue(queue);
  });
  error_code ignored;
  pty->non_blocking(true, ignored);
  auto buf = std::make_unique<char[]>(kPtyReadSize);
  SpareChunks own;
  SpareChunks& pool = spares ? *spares : own;
  for (;;) {
    error_code ec;
    std::size_t filled = co_await pty->async_read_some(asio::buffer(buf.get(), kPtyReadSize),
                                                       asio::redirect_error(asio::use_awaitable, ec));
    // A pty hands out at most its line buffer's 4 KiB per read. Reading on
    // while it holds more (at most a queue's worth before the loop gets a
    // turn) fills chunks and lets the writer find several queued, so
    // messages are few and large. (A short read is no sign of a drained
    // terminal: under a flood the line buffer is often caught half refilled.)
    bool drained = false;
    for (std::size_t chunks = 0; filled > 0;) {
      while (filled < kPtyReadSize && !drained && !ec) {
        std::size_t n = pty->read_some(asio::buffer(buf.get() + filled, kPtyReadSize - filled), ec);
        if (ec == asio::error::would_block) ec = {}, drained = true;
        filled += n;
      }
      if (cancel.fired()) co_return;
      std::string chunk = pool.take();
      chunk.assign(buf.get(), filled);
      filled = 0;
      if (!queue.try_send(error_code{}, MoveWhenTaken{chunk})) {  // full: chunk is untouched
        error_code sec;
        co_await queue.async_send(error_code{}, std::move(chunk), asio::redirect_error(asio::use_awaitable, sec));
        if (sec) co_return;
      }
      if (cancel.fired()) co_return;
      if (drained || ec || ++chunks >= kPtyQueueChunks) break;
      filled = pty->read_some(asio::buffer(buf.get(), kPtyReadSize), ec);
      if (ec == asio::error::would_block) ec = {};
    }
    if (ec || cancel.fired()) break;
  }
  if (cancel.fired()) co_return;
  error_code sec;
  co_await queue.async_send(asio::error::eof, std::string{}, asio::redirect_error(asio::use_awaitable, sec));
}

}  // namespace zorvi::bridge::terminal
