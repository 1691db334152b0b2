// The pane streams' line reader on a real pipe: lines whatever the read
// boundaries, the unfinished last line at the end, a taker that stops and
// a line past its limit.
#include "terminal/line_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <vector>

namespace zorvi::bridge::terminal {
namespace {

namespace asio = boost::asio;

// What one run produced: the lines in the order the taker got them, and how the reading ended.
struct Outcome {
  std::vector<std::string> lines;
  LinesEnd end = LinesEnd::cancelled;
};

// Writes `pieces` one by one into a pipe, closes it, and reads it back.
Outcome read_pieces(const std::vector<std::string>& pieces, std::string_view stop_at, bool cancel_first,
                    std::size_t max_line) {
  asio::io_context io;
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  asio::posix::stream_descriptor reading(io, fds[0]);
  auto writing = std::make_shared<asio::posix::stream_descriptor>(io, fds[1]);
  CancelSignal cancel;
  // Fired before the reader starts, so its loop condition fails at once and no byte is read.
  if (cancel_first) cancel.fire();
  Outcome out;
  bool done = false;
  asio::co_spawn(
      io,
      [&, writing]() -> asio::awaitable<void> {
        for (const auto& piece : pieces) co_await asio::async_write(*writing, asio::buffer(piece), asio::use_awaitable);
        // Closing the write end gives the reader its end of file; without it a reader that is
        // never stopped would wait forever and run() would not return.
        writing->close();
      },
      asio::detached);
  // A named variable, because read_lines keeps only a reference to it; like the descriptor and the
  // signal, it must live until run() returns.
  LineTaker take = [&](std::string_view line) -> asio::awaitable<bool> {
    out.lines.emplace_back(line);
    // The line is recorded before the stop is decided, so the stopping line itself appears in the
    // result.
    co_return stop_at.empty() || line != stop_at;
  };
  asio::co_spawn(io, read_lines(reading, cancel, take, max_line), [&](std::exception_ptr e, LinesEnd end) {
    EXPECT_FALSE(e);
    out.end = end;
    done = true;
  });
  io.run();
  // run() also returns when no work is left, so this proves that the reader really completed.
  EXPECT_TRUE(done);
  return out;
}

TEST(LineReader, LinesWhateverTheReadBoundaries) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string stop_at;
    bool cancel_first;
    std::vector<std::string> lines;
    LinesEnd end;
    // Rows that name no limit get 1 MiB, well above their longest line of 40000 bytes. That line
    // exceeds the 16384-byte read buffer, so it needs at least three reads. The last two rows set
    // 8: eight bytes still pass, nine end the reading.
    std::size_t max_line = 1 << 20;
  } cases[] = {
      {"whole lines", {"one\ntwo\n"}, "", false, {"one", "two"}, LinesEnd::output_ended},
      {"a line split across reads", {"o", "ne\ntw", "o\n"}, "", false, {"one", "two"}, LinesEnd::output_ended},
      {"empty lines are lines", {"\n\nx\n"}, "", false, {"", "", "x"}, LinesEnd::output_ended},
      {"the unfinished last line at the end", {"one\npart"}, "", false, {"one", "part"}, LinesEnd::output_ended},
      {"nothing at all", {}, "", false, {}, LinesEnd::output_ended},
      {"the taker stops", {"one\nstop\nlater\n"}, "stop", false, {"one", "stop"}, LinesEnd::stopped},
      {"a cancelled stream reads nothing", {"one\n"}, "", true, {}, LinesEnd::cancelled},
      {"a long line", {std::string(40000, 'x') + "\n"}, "", false, {std::string(40000, 'x')}, LinesEnd::output_ended},
      {"a line at its limit", {"12345678\n"}, "", false, {"12345678"}, LinesEnd::output_ended, 8},
      {"a line past its limit is never taken", {"ok\n123456789"}, "", false, {"ok"}, LinesEnd::too_long, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets its own pipe and loop, so nothing left unread by one row reaches the next.
    auto out = read_pieces(c.pieces, c.stop_at, c.cancel_first, c.max_line);
    EXPECT_EQ(out.lines, c.lines);
    EXPECT_EQ(out.end, c.end);
  }
}

}  // namespace
}  // namespace zorvi::bridge::terminal
