// Whole-server cases over raw sockets: routing, static files, limits, admission.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "embedded_server/server.hpp"
#include "test_support.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {
namespace {

using testing::exchange;

// Builds the exact bytes the server must send, so header order and spelling are checked along with
// the body. With head_only the Content-Length still counts the body that is left out: a HEAD for a
// missing file says 9, the length of "not found", and then ends.
std::string answer(std::string_view status, std::string_view type, std::string_view body, bool head_only = false) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n";
  if (!head_only) out.append(body);
  return out;
}

// The types are spelled out here instead of taken from static_files.hpp, so a change to those
// constants shows up as a failing test.
constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view plain = "text/plain; charset=utf-8";
constexpr std::string_view json = "application/json; charset=utf-8";
// Must match the index.html entry of testing::test_tree() byte for byte, as the page cases compare
// the whole answer.
constexpr std::string_view index_html = "<!doctype html><title>Zorvi</title>";

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  // Replaces the running server, so a test can call it again with shorter timings after SetUp()
  // has started the default one. The assets, daemon port and override URL in `config` are
  // overwritten; its other fields are kept.
  void start(EmbeddedServerConfig config) {
    server_.reset();
    config.assets = make_tree_lookup(testing::test_tree());
    // With a port nobody listens on, no test reaches a daemon that happens to run on the default
    // port.
    config.daemon.port(testing::closed_port());
    config.override_url = "http://localhost:3000/";
    auto started = EmbeddedServer::start(std::move(config));
    ASSERT_TRUE(started.server) << started.error;
    server_ = std::move(started.server);
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }
  // Adds a Host header that admission accepts. `more_headers` must bring its own CRLF after each
  // header, as only the closing blank line is added behind it.
  std::string get(std::string_view request_line, std::string_view more_headers = "") {
    return exchange(server_->port(), std::string(request_line) + "\r\n" + host() + std::string(more_headers) + "\r\n");
  }

  std::unique_ptr<EmbeddedServer> server_;
};

// Names with a dot must exist or get a 404, while dotless paths such as "/fonts", a directory, get
// the index page. "%2e%2e" isn't decoded, so it counts as dotless. "/gateway" and "/Events" must
// not be relayed: with nothing listening behind the relay, a relayed request could not come back
// as the index page. Methods are case-sensitive, so "get" is refused.
TEST_F(ServerTest, AnswersTable) {
  std::string port = std::to_string(server_->port());
  struct Case {
    std::string request_line;
    std::string expected;
  } cases[] = {
      {"GET / HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /session/main?view=chat HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /assets/index-Ab12_x-9.js HTTP/1.1",
       answer("200 OK", "text/javascript; charset=utf-8", "console.log('hi')\n")},
      {"GET //fonts/Mono.woff2 HTTP/1.1", answer("200 OK", "font/woff2", std::string_view("wOF2\0\1", 6))},
      {"GET /assets/../index.html HTTP/1.1", answer("404 Not Found", plain, "not found")},
      {"GET /assets/%2e%2e/x HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /assets/missing.js HTTP/1.1", answer("404 Not Found", plain, "not found")},
      {"GET /fonts HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /gateway HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /Events HTTP/1.1", answer("200 OK", html, index_html)},
      {"HEAD /index.html HTTP/1.1", answer("200 OK", html, index_html, true)},
      {"HEAD /missing.css HTTP/1.1", answer("404 Not Found", plain, "not found", true)},
      {"POST /index.html HTTP/1.1", answer("405 Method Not Allowed", plain, "method not allowed")},
      {"get /index.html HTTP/1.1", answer("405 Method Not Allowed", plain, "method not allowed")},
      {"", answer("405 Method Not Allowed", plain, "method not allowed")},
      {"GET http://127.0.0.1:" + port + "/index.html HTTP/1.1", answer("200 OK", html, index_html)},
      {"GET /favicon.svg?v=2 HTTP/1.0", answer("200 OK", "image/svg+xml", "<svg/>")},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.request_line), c.expected) << c.request_line;
}

TEST_F(ServerTest, HeadLimitAnswers431EvenForHead) {
  std::string too_large = answer("431 Request Header Fields Too Large", plain, "request headers too large");
  for (std::string_view start : {"GET / HTTP/1.1\r\n", "HEAD / HTTP/1.1\r\n"}) {
    std::string request(start);
    request += host();
    // Fills up to 65536 bytes without a blank line, so the head is still unfinished when the limit
    // is reached. The expected answer keeps its body even for HEAD.
    request.resize(65536, 'a');
    EXPECT_EQ(exchange(server_->port(), request), too_large) << start;
  }
  // The terminator arriving in the read that crosses the limit is still a head.
  std::string request = "GET / HTTP/1.1\r\n" + host() + "X: ";
  // Leaves room for the four bytes that end the head: the padding stops at 65532 and the request
  // is 65536 bytes, as large as the refused ones above but complete.
  request.append(65536 - request.size() - 4, 'b');
  request += "\r\n\r\n";
  EXPECT_EQ(exchange(server_->port(), request), answer("200 OK", html, index_html));
}

TEST_F(ServerTest, HeadSentOneByteAtATime) {
  // In pieces of one byte, the CRLF CRLF that ends the head can be split over several reads and
  // has to be found across their borders.
  std::string request = "GET /assets/styles-00000000.css HTTP/1.1\r\n" + host() + "\r\n";
  EXPECT_EQ(exchange(server_->port(), request, 1), answer("200 OK", "text/css; charset=utf-8", "body{}"));
}

// Large files leave from the server's in-memory file: whole, the same on every
// request, by either path (head at once or in pieces), and never for HEAD.
TEST_F(ServerTest, LargeFilesArriveWholeByEitherPath) {
  const std::string& large = testing::large_asset();
  const std::string full = answer("200 OK", "text/javascript; charset=utf-8", large);
  const std::string request = "GET /assets/large-00000000.js HTTP/1.1\r\n" + host() + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    std::size_t piece;
    std::string expected;
  } cases[] = {
      {"first request", request, 0, full},
      {"again", request, 0, full},
      {"head in pieces", request, 5, full},
      {"HEAD", "HEAD /assets/large-00000000.js HTTP/1.1\r\n" + host() + "\r\n", 0,
       answer("200 OK", "text/javascript; charset=utf-8", large, true)},
  };
  for (const auto& c : cases) {
    std::string got = exchange(server_->port(), c.request, c.piece);
    // The size gives a readable message; the contents go through EXPECT_TRUE because EXPECT_EQ
    // would print both 16 MiB strings on a mismatch.
    EXPECT_EQ(got.size(), c.expected.size()) << c.name;
    EXPECT_TRUE(got == c.expected) << c.name;
  }
  // Small files are untouched by it, also after a large one.
  EXPECT_EQ(get("GET / HTTP/1.1"), answer("200 OK", html, index_html));
}

// A client that leaves in the middle of a large file (its unread bytes make
// the close a reset) must not end the program: the next send to it fails
// instead of raising SIGPIPE.
TEST_F(ServerTest, ClientLeavingDuringLargeFileLeavesServerRunning) {
  for (int i = 0; i < 3; ++i) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server_->port()});
    std::string request = "GET /assets/large-00000000.js HTTP/1.1\r\n" + host() + "\r\n";
    boost::asio::write(socket, boost::asio::buffer(request));
    // Reading just 4096 bytes shows that the answer has begun while the server still has data to
    // send, so the close lands in the middle of it.
    std::array<char, 4096> some;
    boost::asio::read(socket, boost::asio::buffer(some));
    socket.close();
  }
  // The server runs inside the test process, so a SIGPIPE would have ended the whole test program
  // before this line.
  EXPECT_EQ(get("GET / HTTP/1.1"), answer("200 OK", html, index_html));
}

TEST_F(ServerTest, NonUtf8HeadGetsNoAnswer) {
  // The byte 0xff can't occur in UTF-8. An empty result means the connection was closed without
  // even an error status.
  EXPECT_EQ(exchange(server_->port(), "GET /\xff HTTP/1.1\r\n" + host() + "\r\n"), "");
}

TEST_F(ServerTest, ForeignHostOrOriginIsRefused) {
  std::string port = std::to_string(server_->port());
  std::string refused_host = answer("403 Forbidden", json, R"({"error":"forbidden: host not allowed"})");
  std::string refused_origin = answer("403 Forbidden", json, R"({"error":"forbidden: origin not allowed"})");
  struct Case {
    std::string headers;
    std::string expected;
  } cases[] = {
      {"Host: rebind.attacker.example:" + port + "\r\n", refused_host},
      {"", refused_host},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: https://attacker.example\r\n", refused_origin},
      {"Host: localhost:" + port + "\r\nOrigin: zorvi://localhost\r\n", answer("200 OK", html, index_html)},
      {"Host: localhost:" + port + "\r\nOrigin: http://localhost:3000\r\n", answer("200 OK", html, index_html)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exchange(server_->port(), "GET / HTTP/1.1\r\n" + c.headers + "\r\n"), c.expected) << c.headers;
}

TEST_F(ServerTest, IdleClientIsDroppedAfterHeadTimeout) {
  EmbeddedServerConfig config;
  config.head_timeout = std::chrono::milliseconds(200);
  start(std::move(config));
  auto began = std::chrono::steady_clock::now();
  // No blank line and no half-close: the client stays connected, so what ends the exchange is the
  // server's timer and not an EOF.
  EXPECT_EQ(exchange(server_->port(), "GET / HTTP/1.1\r\n", 0, false), "");
  auto waited = std::chrono::steady_clock::now() - began;
  // The lower bound leaves 50 ms of slack under the 200 ms timeout; the upper one is far below the
  // default of 30 s, so it shows that the configured value is used.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The server still serves afterwards.
  EXPECT_EQ(get("GET / HTTP/1.1"), answer("200 OK", html, index_html));
}

// The listener takes connections off the queue once their first bytes are
// there; one that sends nothing still comes in, late, and is dropped by the
// head timer.
TEST_F(ServerTest, ClientThatSendsNothingIsStillTakenInAndDropped) {
  EmbeddedServerConfig config;
  config.head_timeout = std::chrono::milliseconds(200);
  start(std::move(config));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  common::UniqueFd client(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server_->port());
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd closed{client.get(), POLLIN, 0};
  // A close by the server also makes the socket readable. The wait is much longer than the 200 ms
  // timeout because that only starts to matter once the connection has been taken in.
  ASSERT_EQ(::poll(&closed, 1, 20'000), 1) << "the silent connection was never taken in";
  char byte;
  // Zero means an orderly close: data would give 1 and a reset -1.
  EXPECT_EQ(::recv(client.get(), &byte, 1, 0), 0);
  EXPECT_EQ(get("GET / HTTP/1.1"), answer("200 OK", html, index_html));
}

TEST_F(ServerTest, StopsAndFreesItsPort) {
  std::uint16_t port = server_->port();
  server_->stop();
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  // A refusal shows that the listening socket itself is closed, not merely left unserved. The
  // fixture destroys the server afterwards, so destruction has to work after stop() too.
  EXPECT_EQ(ec, boost::asio::error::connection_refused);
}

}  // namespace
}  // namespace zorvi::shell
