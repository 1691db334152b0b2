#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "admission.hpp"
#include "release_feed.hpp"
#include "server.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// What every connection of one server shares.
struct ServerContext {
  EmbeddedServerConfig config;
  AdmissionPolicy admission;
  ReleaseFeedCache feeds;
  boost::asio::thread_pool& blocking;
};

// Serves one freshly accepted non-blocking socket: at once when its request
// is there and the answer fits the socket's buffer (no event loop round
// trips, the common case on loopback), else on a task of `executor`.
void serve_connection(UniqueFd socket, const boost::asio::any_io_executor& executor, ServerContext& context);

}  // namespace zorvi::shell
