#include "terminal/write_watchdog.hpp"

namespace zorvi::bridge::terminal {

// Compiled once here rather than in every file that runs a stream.
template class BasicWriteWatchdog<boost::asio::steady_timer>;

}  // namespace zorvi::bridge::terminal
