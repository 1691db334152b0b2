// WebSocket echo server and round-trip latency client for the relay benchmark.
//   ws_echo server          prints the port, echoes every message
//   ws_echo client PORT N   N round trips of 32 bytes; prints p50 and p99 in µs
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using asio::ip::tcp;

// Binding to port 0 lets the kernel pick a free port, and std::endl flushes the number out before
// accept blocks, so a script reading a pipe gets it at once. Each connection then has its own
// detached thread with blocking reads and writes.
static int serve() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  std::cout << acceptor.local_endpoint().port() << std::endl;
  for (;;) {
    tcp::socket socket = acceptor.accept();
    std::thread([s = std::move(socket)]() mutable {
      // A peer that closes makes read throw, which is how the echo loop ends; an exception leaving
      // the thread would terminate the whole server.
      try {
        s.set_option(tcp::no_delay(true));
        ws::stream<tcp::socket> stream(std::move(s));
        stream.accept();
        beast::flat_buffer buffer;
        for (;;) {
          stream.read(buffer);
          // The reply keeps the text or binary kind of the message just read, so this has to run
          // between read and write.
          stream.binary(stream.got_binary());
          stream.write(buffer.data());
          // read appends to the buffer, so without this the next echo would repeat the earlier
          // messages too.
          buffer.consume(buffer.size());
        }
      } catch (const std::exception&) {
      }
    }).detach();
  }
}

static int client(unsigned short port, int count) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  socket.set_option(tcp::no_delay(true));
  ws::stream<tcp::socket> stream(std::move(socket));
  std::string host = "127.0.0.1:" + std::to_string(port);
  stream.handshake(host, "/v1/bench/ws");
  std::string message(32, 'x');
  beast::flat_buffer buffer;
  std::vector<double> micros;
  micros.reserve(count);
  // The extra 1000 trips are made but not recorded: with a count of 5000, trips 1000 to 5999 give
  // exactly 5000 samples.
  for (int i = 0; i < count + 1000; ++i) {
    auto start = std::chrono::steady_clock::now();
    stream.write(asio::buffer(message));
    stream.read(buffer);
    buffer.consume(buffer.size());
    auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (i >= 1000) micros.push_back(took);  // first 1000 warm up
  }
  stream.close(ws::close_code::normal);
  std::sort(micros.begin(), micros.end());
  // Needs the sorted vector. The index is rounded down: for 5000 samples, 0.99 * 4999 = 4949.01
  // reads element 4949.
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("p50_us=%.1f p99_us=%.1f\n", at(0.50), at(0.99));
  return 0;
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "server") return serve();
  if (mode == "client" && argc == 4) return client(static_cast<unsigned short>(std::stoi(argv[2])), std::stoi(argv[3]));
  std::cerr << "usage: ws_echo server | ws_echo client PORT COUNT\n";
  return 2;
}
