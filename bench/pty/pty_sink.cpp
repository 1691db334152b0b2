// Reading end of the terminal stream bench, so both paths are read the same
// way (blocking reads of up to 64 KiB, no interpreter in the loop):
//   pty_sink ws HOST PORT PATH TOKEN BYTES   WebSocket client, acks every 128 KiB
//   pty_sink raw BYTES -- PROGRAM ARGS...     PROGRAM on a local pty, master read
// Prints one JSON line: bytes after the first read, seconds from the first
// read to the last, number of messages or reads, client CPU seconds.
//
// With "-until MARKER" (ws-until MARKER HOST PORT PATH TOKEN, raw-until
// MARKER -- PROGRAM ARGS...) it reads the attach screen until the output has
// been quiet for 300 ms, prints "ready", waits for a line on standard input,
// types Enter (the pane's cue to start) and reads until MARKER has arrived;
// the time runs from Enter to the marker. It prints the result, then waits
// for one more line before it ends.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <iostream>
#include <string>
#include <vector>

#include "zorvi/common/child_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadSize = 65536;
constexpr long long kAckEvery = 128 << 10;  // like a terminal that acks as it renders

double cpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// CPU seconds of another process (its main thread), in nanoseconds' resolution.
double cpuSecondsOf(pid_t pid) {
  if (pid <= 0) return 0;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!f) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return double(ns) / 1e9;
}

// Counts from the first read on, so connection set-up and the remote start stay out.
struct Meter {
  long long total = 0, first = 0, reads = 0;
  Clock::time_point t0;
  double cpu0 = 0;
  pid_t child = 0;  // the raw path's ssh: its CPU is reported too
  double child_cpu0 = 0;
  void add(std::size_t n) {
    if (reads++ == 0) {
      t0 = Clock::now();
      cpu0 = cpuSeconds();
      child_cpu0 = cpuSecondsOf(child);
      first = (long long)n;
    }
    total += (long long)n;
  }
  void print() const {
    double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("{\"bytes\": %lld, \"seconds\": %.6f, \"reads\": %lld, \"avg\": %.0f, \"cpu\": %.6f, "
                "\"child_cpu\": %.6f}\n",
                total - first, dt, reads, reads ? double(total) / double(reads) : 0.0, cpuSeconds() - cpu0,
                cpuSecondsOf(child) - child_cpu0);
  }
};

using WebSocket = websocket::stream<tcp::socket>;

WebSocket open_stream(asio::io_context& io, const std::string& host, const std::string& port, const std::string& path,
                      const std::string& token) {
  tcp::resolver resolver(io);
  WebSocket ws(io);
  asio::connect(ws.next_layer(), resolver.resolve(host, port));
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.set_option(websocket::stream_base::decorator(
      [token](websocket::request_type& req) { req.set("X-Zorvi-Bridge-Token", token); }));
  ws.handshake(host + ":" + port, path);
  ws.read_message_max(0);
  return ws;
}

int runWebSocket(char** argv) {
  const std::string host = argv[0], port = argv[1], path = argv[2], token = argv[3];
  const long long want = std::atoll(argv[4]);
  asio::io_context io;
  auto ws = open_stream(io, host, port, path, token);
  beast::flat_buffer buf;
  Meter m;
  long long acked = 0;
  while (m.total < want) {
    std::size_t n = ws.read(buf);
    buf.consume(buf.size());
    if (!ws.got_binary()) continue;
    m.add(n);
    if (m.total - acked >= kAckEvery) {
      acked = m.total;
      ws.text(true);
      ws.write(asio::buffer("{\"type\":\"ack\",\"bytes\":" + std::to_string(acked) + "}"));
    }
  }
  m.print();
  beast::error_code ignored;
  ws.next_layer().close(ignored);
  return 0;
}

int runRaw(char** argv, int argc) {
  const long long want = std::atoll(argv[0]);
  if (argc < 3 || std::string(argv[1]) != "--") return 64;
  zorvi::common::SpawnOptions spawn;
  for (int i = 2; i < argc; ++i) spawn.argv.emplace_back(argv[i]);
  spawn.pty = zorvi::common::PtySize{};
  zorvi::common::ChildProcess child = zorvi::common::ChildProcess::spawn(spawn);
  std::vector<char> buf(kReadSize);
  Meter m;
  m.child = child.pid();
  while (m.total < want) {
    ssize_t n = ::read(child.pty_master().get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "pty_sink: output ended after %lld bytes\n", m.total);
      return 1;
    }
    m.add(std::size_t(n));
  }
  m.print();
  return 0;  // the child is killed and reaped on the way out
}

// Finds a marker across read boundaries.
struct MarkerSearch {
  std::string marker, tail;
  bool feed(const char* data, std::size_t n) {
    tail.append(data, n);
    if (tail.find(marker) != std::string::npos) return true;
    if (tail.size() >= marker.size()) tail.erase(0, tail.size() - marker.size() + 1);
    return false;
  }
};

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void await_line() {
  std::string line;
  std::getline(std::cin, line);
}

void await_go() {
  std::printf("ready\n");
  std::fflush(stdout);
  await_line();
}

void print_until(const Meter& m, Clock::time_point t0, double cpu0) {
  double dt = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("{\"bytes\": %lld, \"seconds\": %.6f, \"reads\": %lld, \"avg\": %.0f, \"cpu\": %.6f}\n", m.total, dt,
              m.reads, m.reads ? double(m.total) / double(m.reads) : 0.0, cpuSeconds() - cpu0);
  std::fflush(stdout);
}

int runWebSocketUntil(char** argv) {
  MarkerSearch search{argv[0], {}};
  const std::string host = argv[1], port = argv[2], path = argv[3], token = argv[4];
  asio::io_context io;
  auto ws = open_stream(io, host, port, path, token);
  beast::flat_buffer buf;
  ws.read(buf);  // the attach screen begins
  buf.consume(buf.size());
  while (readable_within(ws.next_layer().native_handle(), 300)) {
    ws.read(buf);
    buf.consume(buf.size());
  }
  await_go();
  auto t0 = Clock::now();
  double cpu0 = cpuSeconds();
  ws.text(true);
  ws.write(asio::buffer(std::string(R"({"type":"input","data":"\r"})")));
  Meter m;
  long long acked = 0;
  for (bool found = false; !found;) {
    std::size_t n = ws.read(buf);
    if (ws.got_binary()) {
      auto data = static_cast<const char*>(buf.data().data());
      found = search.feed(data, n);
      m.total += (long long)n;
      ++m.reads;
    }
    buf.consume(buf.size());
    if (m.total - acked >= kAckEvery) {
      acked = m.total;
      ws.text(true);
      ws.write(asio::buffer("{\"type\":\"ack\",\"bytes\":" + std::to_string(acked) + "}"));
    }
  }
  print_until(m, t0, cpu0);
  await_line();  // the runner reads every process's CPU while they all still live
  beast::error_code ignored;
  ws.next_layer().close(ignored);
  return 0;
}

int runRawUntil(char** argv, int argc) {
  MarkerSearch search{argv[0], {}};
  if (argc < 3 || std::string(argv[1]) != "--") return 64;
  zorvi::common::SpawnOptions spawn;
  for (int i = 2; i < argc; ++i) spawn.argv.emplace_back(argv[i]);
  spawn.pty = zorvi::common::PtySize{};
  zorvi::common::ChildProcess child = zorvi::common::ChildProcess::spawn(spawn);
  const int fd = child.pty_master().get();
  std::vector<char> buf(kReadSize);
  auto read_some = [&]() -> ssize_t {
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("output ended");
      return n;
    }
  };
  read_some();
  while (readable_within(fd, 300)) read_some();
  std::printf("child %d\n", int(child.pid()));
  await_go();
  auto t0 = Clock::now();
  double cpu0 = cpuSeconds();
  if (::write(fd, "\r", 1) != 1) throw std::runtime_error("cannot type");
  Meter m;
  for (bool found = false; !found;) {
    ssize_t n = read_some();
    found = search.feed(buf.data(), std::size_t(n));
    m.total += n;
    ++m.reads;
  }
  print_until(m, t0, cpu0);
  await_line();
  return 0;  // the child is killed and reaped on the way out
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 7 && std::string(argv[1]) == "ws") return runWebSocket(argv + 2);
    if (argc >= 5 && std::string(argv[1]) == "raw") return runRaw(argv + 2, argc - 2);
    if (argc == 7 && std::string(argv[1]) == "ws-until") return runWebSocketUntil(argv + 2);
    if (argc >= 5 && std::string(argv[1]) == "raw-until") return runRawUntil(argv + 2, argc - 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pty_sink: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: pty_sink ws HOST PORT PATH TOKEN BYTES | pty_sink raw BYTES -- PROGRAM ARGS...\n"
               "       pty_sink ws-until MARKER HOST PORT PATH TOKEN | pty_sink raw-until MARKER -- PROGRAM ARGS...\n");
  return 64;
}
