#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string_view>

#include "terminal/cancel_signal.hpp"

namespace zorvi::bridge::terminal {

// Takes one line (its "\n" removed); false stops the reading.
using LineTaker = std::function<boost::asio::awaitable<bool>(std::string_view line)>;

enum class LinesEnd {
  stopped,       // the taker said stop
  cancelled,     // the stream was cancelled, or the read was
  output_ended,  // the other end closed or the read failed
  too_long,      // a line grew past its limit
};

// Reads `from` until it ends and hands each line to `take`, empty lines
// included; the unfinished last line is handed over when the reading ends
// (output_ended then even when that last line said stop).
// Control-mode children write one record per line, so this is how the pane
// streams read them.
// A line longer than `max_line` bytes ends the reading unread: what the
// child writes is held only up to that.
boost::asio::awaitable<LinesEnd> read_lines(boost::asio::posix::stream_descriptor& from, const CancelSignal& cancel,
                                            const LineTaker& take, std::size_t max_line);

}  // namespace zorvi::bridge::terminal
