#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <string>

#include "admission.hpp"
#include "release_feed.hpp"
#include "server.hpp"

namespace zorvi::shell {

// What every connection task of one server shares.
struct ServerContext {
  EmbeddedServerConfig config;
  AdmissionPolicy admission;
  ReleaseFeedCache feeds;
  boost::asio::thread_pool& blocking;
};

// One accepted connection; `reading_head` tells the head timer whether
// closing the socket is still its business.
struct Connection {
  boost::asio::ip::tcp::socket socket;
  bool reading_head = true;
  bool timed_out = false;
};

// One exchange on the connection; the error text to print, if any.
boost::asio::awaitable<std::optional<std::string>> handle_connection(Connection& connection, ServerContext& context);

}  // namespace zorvi::shell
