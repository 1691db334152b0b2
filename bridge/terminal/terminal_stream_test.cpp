// The terminal reader and its queue: every wait of the reader ends once the
// stream is cancelled, however the cancel and a completed read interleave.
#include "terminal/terminal_stream.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;

struct Pty {
  Pty() {
    int m = -1, s = -1;
    EXPECT_EQ(::openpty(&m, &s, nullptr, nullptr, nullptr), 0);
    controller = zorvi::common::UniqueFd(m);
    child = zorvi::common::UniqueFd(s);
  }
  void output(std::string_view text) { ASSERT_EQ(::write(child.get(), text.data(), text.size()), ssize_t(text.size())); }
  zorvi::common::UniqueFd controller, child;
};

void fill(ChunkQueue& queue) {
  while (queue.try_send(error_code{}, std::string("old"))) {
  }
}

enum class When { before_start, while_parked_on_full_queue, after_read_completed };

TEST(PtyReader, EndsOnCancelWithAFullQueue) {
  for (When when : {When::before_start, When::while_parked_on_full_queue, When::after_read_completed}) {
    SCOPED_TRACE(int(when));
    asio::io_context io;
    Pty pty;
    ChunkQueue queue(io.get_executor(), kPtyQueueChunks);
    CancelSignal cancel;
    fill(queue);  // the writer has gone: nobody empties the queue any more
    if (when != When::while_parked_on_full_queue) pty.output("late output\r\n");
    if (when == When::before_start) cancel.fire();
    bool reader_done = false;
    asio::co_spawn(io, read_pty_chunks(cancel, pty.controller.get(), queue), [&](std::exception_ptr) {
      reader_done = true;
    });
    if (when == When::while_parked_on_full_queue) {
      io.run_for(50ms);
      pty.output("output for a full queue\r\n");
      io.run_for(100ms);
      EXPECT_FALSE(reader_done);
      cancel.fire();
    } else if (when == When::after_read_completed) {
      // One turn of the loop: the read completes and its continuation is
      // queued; the stream ends before the reader runs on.
      io.poll_one();
      cancel.fire();
    }
    io.run_for(1s);
    EXPECT_TRUE(reader_done);
  }
}

TEST(PtyReader, ShutQueueRefusesLaterSendsAtOnce) {
  asio::io_context io;
  ChunkQueue queue(io.get_executor(), 2);
  shut_chunk_queue(queue);
  EXPECT_FALSE(queue.try_send(error_code{}, std::string("x")));
  error_code got;
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await queue.async_send(error_code{}, std::string("x"), asio::redirect_error(asio::use_awaitable, got));
        done = true;
      },
      [](std::exception_ptr) {});
  io.run_for(1s);
  EXPECT_TRUE(done);
  EXPECT_TRUE(got);
}

TEST(PtyReader, OutputThenEndReachTheWriterSide) {
  asio::io_context io;
  Pty pty;
  ChunkQueue queue(io.get_executor(), kPtyQueueChunks);
  CancelSignal cancel;
  pty.output("hello\n");  // the line discipline turns it into CRLF
  pty.child.reset();  // the child side closes: the reader sees the end
  std::string got;
  error_code end;
  asio::co_spawn(io, read_pty_chunks(cancel, pty.controller.get(), queue), [](std::exception_ptr) {});
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          error_code ec;
          std::string chunk = co_await queue.async_receive(asio::redirect_error(asio::use_awaitable, ec));
          if (ec) {
            end = ec;
            co_return;
          }
          got += chunk;
        }
      },
      [](std::exception_ptr) {});
  io.run_for(1s);
  EXPECT_EQ(got, "hello\r\n");
  EXPECT_EQ(end, asio::error::eof);
}

}  // namespace
}  // namespace zorvi::bridge::terminal
