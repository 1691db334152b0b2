#include "terminal/terminal_stream.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>

#include <memory>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

void shut_chunk_queue(ChunkQueue& queue) {
  queue.cancel();  // wakes a parked sender or receiver
  queue.close();   // and refuses every later send at once
}

asio::awaitable<WriterEnd> write_pty_chunks(CancelSignal& cancel, PtyWebSocket& ws, ChunkQueue& queue,
                                            PtyFlowControl& flow) {
  auto executor = co_await asio::this_coro::executor;
  std::string batch;
  batch.reserve(kPtyBatchSize + kPtyReadSize);
  for (;;) {
    if (co_await flow.wait(cancel)) co_return WriterEnd::cancelled;
    error_code ec;
    std::string chunk = co_await queue.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return WriterEnd::output_ended;
    if (ec || cancel.fired()) co_return WriterEnd::cancelled;
    batch.assign(chunk);
    bool ended = false;
    while (batch.size() < kPtyBatchSize && !ended) {
      bool got = queue.try_receive([&](error_code e, std::string more) {
        if (e) {
          ended = true;
        } else {
          batch.append(more);
        }
      });
      if (!got) break;
    }
    asio::steady_timer limit(executor, std::chrono::seconds(10));
    limit.async_wait([&ws](error_code tec) {
      if (!tec) beast::get_lowest_layer(ws).socket().close();
    });
    co_await ws.async_write(asio::buffer(batch), asio::redirect_error(asio::use_awaitable, ec));
    limit.cancel();
    if (ec) co_return WriterEnd::write_failed;
    flow.add_sent(int64_t(batch.size()));
    if (ended) co_return WriterEnd::output_ended;
  }
}

asio::awaitable<void> read_pty_chunks(CancelSignal& cancel, int pty_fd, ChunkQueue& queue) {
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
  for (;;) {
    error_code ec;
    std::size_t n = co_await pty->async_read_some(asio::buffer(buf.get(), kPtyReadSize),
                                                  asio::redirect_error(asio::use_awaitable, ec));
    // A pty hands out about 4 KiB per read. Reading on while it holds more (at
    // most a queue's worth before the loop gets a turn) lets the writer find
    // several chunks queued and send fewer, larger messages.
    for (std::size_t reads = 1; n > 0; ++reads) {
      if (cancel.fired()) co_return;
      std::string chunk(buf.get(), n);
      if (!queue.try_send(error_code{}, std::move(chunk))) {  // full: chunk is untouched
        error_code sec;
        co_await queue.async_send(error_code{}, std::move(chunk), asio::redirect_error(asio::use_awaitable, sec));
        if (sec) co_return;
      }
      if (cancel.fired()) co_return;
      if (reads > kPtyQueueChunks) break;
      n = pty->read_some(asio::buffer(buf.get(), kPtyReadSize), ec);
      if (ec == asio::error::would_block) ec = {};
    }
    if (ec || cancel.fired()) break;
  }
  if (cancel.fired()) co_return;
  error_code sec;
  co_await queue.async_send(asio::error::eof, std::string{}, asio::redirect_error(asio::use_awaitable, sec));
}

}  // namespace zorvi::bridge::terminal
