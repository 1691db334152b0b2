#pragma once
// Helpers for the server tests: a raw-socket client and a stand-in upstream
// that records the exact bytes it receives.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "embedded_server/asset_tree.hpp"

namespace zorvi::shell::testing {

// Sends `request` (in pieces of `piece` bytes when non-zero), half-closes
// when asked, and returns everything until the server closes.
std::string exchange(std::uint16_t port, std::string_view request, std::size_t piece = 0, bool half_close = true);

// A port with nothing listening on it.
std::uint16_t closed_port();

// A small web client tree, with one file of 16 MiB: more than the socket
// buffers of a loopback connection hold.
std::span<const AssetEntry> test_tree();
const std::string& large_asset();

// Accepts connections on 127.0.0.1 and records what each sends. It answers
// `reply` either after the client's head or after the client's EOF, then
// keeps recording until EOF.
class StandInUpstream {
 public:
  enum class AnswerAt { head, eof };
  explicit StandInUpstream(std::string reply, AnswerAt answer_at = AnswerAt::eof);
  ~StandInUpstream();

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  // The bytes received on each finished connection, in order.
  std::vector<std::string> received();
  // Waits (at most 5 s) for `count` finished connections.
  bool wait_for(std::size_t count);

 private:
  void serve();
  std::string reply_;
  AnswerAt answer_at_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace zorvi::shell::testing
