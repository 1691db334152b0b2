/*
 * Turns the raw bytes of a child's pipe into prefixed log lines. forward_child_output hands the
 * descriptor to a coroutine on the io_context and does not wait for it; the coroutine alternates
 * between writing out the complete lines it holds and waiting for more bytes. Text after the last
 * newline stays in one buffer between reads, so a line split over two reads comes out whole.
 */
#include "boot/child_output.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zorvi/common/log_line.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::shell {
namespace {

namespace asio = boost::asio;

void emit(const std::string& name, int dest_fd, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  zorvi::common::log::write_line(dest_fd, "[" + name + "] " + common::to_valid_utf8(line));
}

void emit_complete_lines(const std::string& name, int dest_fd, std::string& pending) {
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
    emit(name, dest_fd, std::string_view(pending).substr(start, nl - start));
  // Erased once, after the loop, because the views given to emit point into this string. With
  // "a\nb" held, "a" goes out and "b" waits for the next read.
  pending.erase(0, start);
}

asio::awaitable<void> copy_lines(std::string name, asio::posix::stream_descriptor pipe, int dest_fd,
                                 std::string pending) {
  char buf[8192];
  for (;;) {
    emit_complete_lines(name, dest_fd, pending);
    // The error comes back as a value, not an exception, so the end of the pipe still reaches the
    // code below the loop that writes an unfinished last line.
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (error) break;
    pending.append(buf, n);
  }
  if (!pending.empty()) emit(name, dest_fd, pending);
}

}  // namespace

void forward_child_output(asio::io_context& io, std::string name, common::UniqueFd pipe, int dest_fd,
                          std::string already_read) {
  // release() gives up ownership, so the stream alone closes the descriptor.
  asio::posix::stream_descriptor stream(io, pipe.release());
  asio::co_spawn(io, copy_lines(std::move(name), std::move(stream), dest_fd, std::move(already_read)),
                 asio::detached);
}

}  // namespace zorvi::shell
