/*
 * Gives the server tests a blocking client, a fixed asset tree and an upstream to relay to. The
 * upstream runs its own io_context on one thread, where an accept loop spawns a session per
 * connection; each session stores its bytes in received_ when it finishes. The test thread reads
 * that list under lock_, usually after wait_for() has seen enough entries.
 */
#include "test_support.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

namespace zorvi::shell::testing {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

std::string exchange(std::uint16_t port, std::string_view request, std::size_t piece, bool half_close) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  socket.set_option(tcp::no_delay(true));
  error_code ec;
  if (piece == 0) piece = request.size();
  for (std::size_t at = 0; at < request.size() && !ec; at += piece) {
    asio::write(socket, asio::buffer(request.substr(at, piece)), ec);
    // The pause gives the server a chance to read pieces separately instead of merged in the
    // socket buffer.
    if (piece < request.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (half_close) socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  std::array<char, 8192> buffer;
  for (;;) {
    std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    answer.append(buffer.data(), n);
    // Any error ends the answer, a reset as well as the normal EOF, and what arrived before it is
    // returned.
    if (ec) break;
  }
  return answer;
}

std::uint16_t closed_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  // The port number is read first; the acceptor then closes as it goes out of scope, which leaves
  // the port without a listener.
  return acceptor.local_endpoint().port();
}

const std::string& large_asset() {
  static const std::string bytes = [] {
    std::string out;
    out.reserve(16 << 20);
    // The numbers make each line different, so a lost, repeated or moved block changes the
    // contents. The last line may run a few bytes past 16 MiB.
    for (unsigned i = 0; out.size() < (16 << 20); ++i) out += "/* line " + std::to_string(i) + " */\n";
    return out;
  }();
  return bytes;
}

std::span<const AssetEntry> test_tree() {
  using K = AssetEntry::Kind;
  static const AssetEntry assets[] = {
      {K::file, "assets/index-Ab12_x-9.js", "console.log('hi')\n", {}},
      {K::file, "assets/large-00000000.js", large_asset(), {}},
      {K::file, "assets/styles-00000000.css", "body{}", {}},
  };
  // The explicit length keeps the NUL and the byte after it, which a plain literal would lose.
  static const AssetEntry fonts[] = {{K::file, "fonts/Mono.woff2", std::string_view("wOF2\0\1", 6), {}}};
  static const AssetEntry root[] = {
      {K::directory, "assets", {}, assets},
      {K::file, "favicon.svg", "<svg/>", {}},
      {K::directory, "fonts", {}, fonts},
      {K::file, "index.html", "<!doctype html><title>Zorvi</title>", {}},
  };
  return root;
}

StandInUpstream::StandInUpstream(std::string reply, AnswerAt answer_at)
    : reply_(std::move(reply)), answer_at_(answer_at), acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
  port_ = acceptor_.local_endpoint().port();
  // Started last, when the acceptor already listens and port_ is set, so a client may connect
  // before serve() runs.
  thread_ = std::thread([this] { serve(); });
}

StandInUpstream::~StandInUpstream() {
  // Sessions still open at the stop are not recorded. The join has to come before the members the
  // thread uses are destroyed.
  asio::post(io_, [this] { io_.stop(); });
  thread_.join();
}

void StandInUpstream::serve() {
  auto session = [this](tcp::socket socket) -> asio::awaitable<void> {
    std::string got;
    std::array<char, 4096> buffer;
    bool answered = false;
    for (;;) {
      // Searches everything received so far, so a blank line split between two reads is found.
      if (!answered && answer_at_ == AnswerAt::head && got.find("\r\n\r\n") != std::string::npos) {
        co_await asio::async_write(socket, asio::buffer(reply_), asio::use_awaitable);
        answered = true;
      }
      error_code ec;
      std::size_t n =
          co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      got.append(buffer.data(), n);
      if (ec) break;
    }
    error_code ec;
    // Still unanswered here in eof mode, or in head mode when the client ended without a complete
    // head.
    if (!answered) co_await asio::async_write(socket, asio::buffer(reply_), asio::redirect_error(asio::use_awaitable, ec));
    socket.shutdown(tcp::socket::shutdown_send, ec);
    std::lock_guard guard(lock_);
    // The entry is added after the answer went out, so a client can see its EOF a moment before
    // the entry exists.
    received_.push_back(std::move(got));
  };
  asio::co_spawn(
      io_,
      [this, session]() -> asio::awaitable<void> {
        for (;;) {
          tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
          ++connections_;
          asio::co_spawn(io_, session(std::move(socket)), asio::detached);
        }
      },
      asio::detached);
  io_.run();
}

std::vector<std::string> StandInUpstream::received() {
  std::lock_guard guard(lock_);
  return received_;
}

bool StandInUpstream::wait_for(std::size_t count) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard guard(lock_);
      if (received_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace zorvi::shell::testing
