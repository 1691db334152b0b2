/*
 * Turns a byte stream into lines for a callback. Each read is appended to one buffer, whole lines
 * are handed over in order, and the rest waits for more bytes. The callback, the signal, the size
 * limit or a read error ends the loop.
 */
#include "terminal/line_reader.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>

namespace zorvi::bridge::terminal {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
constexpr std::size_t kReadSize = 16384;
}

asio::awaitable<LinesEnd> read_lines(asio::posix::stream_descriptor& from, const CancelSignal& cancel,
                                     const LineTaker& take, std::size_t max_line) {
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line end
  auto buf = std::make_unique<char[]>(kReadSize);
  while (!cancel.fired()) {
    error_code ec;
    std::size_t n =
        co_await from.async_read_some(asio::buffer(buf.get(), kReadSize), asio::redirect_error(asio::use_awaitable, ec));
    pending.append(buf.get(), n);
    std::size_t start = 0;
    // With "o" pending and "ne\ntw" read, the search starts at 1, finds index 3 and hands over
    // "one".
    for (std::size_t nl; (nl = pending.find('\n', std::max(start, scanned))) != std::string::npos; start = nl + 1) {
      bool going = co_await take(std::string_view(pending).substr(start, nl - start));
      if (!going) co_return LinesEnd::stopped;
    }
    // Erased only after the loop, because the views given to the taker point into this buffer.
    pending.erase(0, start);
    scanned = pending.size();
    if (pending.size() > max_line) co_return LinesEnd::too_long;
    if (ec) {
      if (!pending.empty()) co_await take(pending);
      co_return ec == asio::error::operation_aborted ? LinesEnd::cancelled : LinesEnd::output_ended;
    }
  }
  co_return LinesEnd::cancelled;
}

}  // namespace zorvi::bridge::terminal
