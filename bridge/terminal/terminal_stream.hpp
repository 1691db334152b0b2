// terminal: terminal streams (/v1/pty): reader, paced writer, flow control, stream pool, client messages, remote command.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <string>
#include <vector>

#include "terminal/cancel_signal.hpp"
#include "terminal/flow_control.hpp"

namespace zorvi::bridge::terminal {

using PtyWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream&>;
// Output chunks from the terminal reader; an item with error eof marks the end.
using ChunkQueue = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;

constexpr std::size_t kPtyReadSize = 16384;
constexpr std::size_t kPtyQueueChunks = 8;
constexpr std::size_t kPtyBatchSize = 65536;
constexpr std::size_t kPtyClientMessageMax = 65536;
// The longest line a control stream takes from its remote multiplexer; a
// longer one ends the stream (a capture line of a 500-column truecolour
// pane is about 22 KiB).
constexpr std::size_t kControlLineMax = 1 << 20;

enum class WriterEnd { output_ended, cancelled, write_failed };

// Chunk buffers the writer has sent, handed back to the reader so a busy
// stream does not allocate per read. Holds at most a few, so an idle stream
// keeps little.
class SpareChunks {
 public:
  static constexpr std::size_t kKept = 4;
  std::string take() {
    if (spare_.empty()) {
      std::string s;
      s.reserve(kPtyReadSize);
      return s;
    }
    std::string s = std::move(spare_.back());
    spare_.pop_back();
    return s;
  }
  void give(std::string s) {
    if (spare_.size() < kKept && s.capacity() >= kPtyReadSize) spare_.push_back(std::move(s));
  }

 private:
  std::vector<std::string> spare_;
};

// The stream's only writer of binary messages: batches queued chunks up to
// about 64 KiB per message (sent as they are, without copying them into one
// buffer), paced by `flow`; each write must finish in 10 s or the connection
// is dropped. Sent chunks go back to `spares` when given.
boost::asio::awaitable<WriterEnd> write_pty_chunks(CancelSignal& cancel, PtyWebSocket& ws, ChunkQueue& queue,
                                                   PtyFlowControl& flow, SpareChunks* spares = nullptr);

// Ends the queue for good: pending waits end and later sends fail at once.
void shut_chunk_queue(ChunkQueue& queue);

// Reads the terminal's controller side into the queue until it ends. When
// `cancel` fires it shuts the queue, so no wait of the reader outlives it.
boost::asio::awaitable<void> read_pty_chunks(CancelSignal& cancel, int pty_fd, ChunkQueue& queue,
                                             SpareChunks* spares = nullptr);

}  // namespace zorvi::bridge::terminal
