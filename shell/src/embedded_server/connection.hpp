#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include "admission.hpp"
#include "body_file.hpp"
#include "peer_owner.hpp"
#include "release_feed.hpp"
#include "server.hpp"
#include "upstream_pool.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// A log line that may repeat for every connection, written at most once a
// minute with the count of those left out.
class RateLimitedLog {
 public:
  void note(const std::string& line);

 private:
  std::mutex lock_;
  std::chrono::steady_clock::time_point last_{};
  bool written_ = false;
  unsigned left_out_ = 0;
};

// One of the server's two listeners: the app's own origin, or the origin of
// its own that pages served by a daemon get, so that they never run as the app.
struct Listener {
  enum class Kind { app, previews };
  Kind kind = Kind::app;
  AdmissionPolicy admission;
  sockaddr_in address{};  // 127.0.0.1 and the listener's port
};

// What every connection of one server shares.
struct ServerContext {
  EmbeddedServerConfig config;
  Listener app;
  Listener previews;
  std::string previews_origin;  // "http://127.0.0.1:<port>" of `previews`
  ReleaseFeedCache feeds;
  boost::asio::thread_pool& blocking;
  FeedFetches fetches;
  PeerOwners peer_owners;
  uid_t own_uid = ::getuid();
  RateLimitedLog refusals;
  RateLimitedLog accept_failures;
  bool foreign_daemon_noted = false;  // used on the server's thread only
  BodyFile bodies;                    // used on the server's thread only
  UpstreamPool upstreams;             // used on the server's thread only
};

// Serves one freshly accepted non-blocking socket: at once when its request
// is there and the answer fits the socket's buffer (no event loop round
// trips, the common case on loopback), else on a task of `executor`. `peer`
// is the client's address as accepted, `listener` the one that accepted it.
void serve_connection(common::UniqueFd socket, const sockaddr_in& peer, const Listener& listener,
                      const boost::asio::any_io_executor& executor, ServerContext& context);

}  // namespace zorvi::shell
