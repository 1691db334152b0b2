// The proxy's steps against stand-in daemons: each "ssh -W" pipe is a real
// child (sh) that answers on its standard output, and the client is a real
// loopback connection.
#include "hosts/host_proxy.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>
#include <deque>
#include <string>
#include <vector>

// Every allocation of at least `large_from` bytes made while counting.
namespace {
// Constant-initialized, so allocations made by other static objects before main already find
// `counting` false.
std::atomic<bool> counting{false};
std::atomic<int> large_allocations{0};
// The limit sits between the two buffer sizes of the proxy: the 8192 bytes reserved for an
// answer's head stay uncounted, while the 65536 bytes of a `BodyBuffer` count.
constexpr std::size_t large_from = 32 * 1024;
}  // namespace

// Replaces the allocator for the whole test program. The default array form calls this one, so
// `char[]` buffers are counted too. A size of 0 becomes 1 because malloc(0) may return null, which
// would be taken for exhausted memory.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting && size >= large_from) ++large_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc above, so the plain and the sized form must both release them with free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zorvi::bridge::hosts {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;

// Stand-in daemons. Each keeps reading the request so no write meets a closed pipe
// unless the row means it to.
constexpr const char* kAnswersOk = "printf 'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'; cat >/dev/null";
// Both interim heads and the real one leave in a single printf, so `read_answer_head` has to find
// the later heads in bytes it may already have buffered.
constexpr const char* kInterimThenOk =
    "printf 'HTTP/1.1 100 Continue\\r\\n\\r\\nHTTP/1.1 103 Early Hints\\r\\nLink: </a.css>\\r\\n\\r\\n"
    "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'; cat >/dev/null";
// Only the head time limit ends a request on this pipe. It also serves any dial beyond the listed
// daemons.
constexpr const char* kNeverAnswers = "cat >/dev/null";
// A pipe the daemon closed while it sat idle: ssh still runs, its output ended.
constexpr const char* kClosedWhileIdle = "exec >&-; cat >/dev/null";
// Writing to this pipe and reading from it can both fail, depending on when the child exits, so
// its row checks the ssh line and not the failure text before it.
constexpr const char* kSshRefused = "echo 'ssh: connect to host h port 22: Connection refused' >&2; exit 255";

struct ProxyRun {
  std::string answer;  // every byte the client got
  // Counts the pooled pipe as well: a stale pooled pipe followed by a replay makes 2.
  int dials = 0;
};

// One request through `relay_to_daemon`. `pooled` is dialled first and left
// idle in the pool; `daemons` are what later dials start.
ProxyRun run_proxy(const std::string& request, const char* pooled, std::vector<const char*> daemons,
                   std::chrono::milliseconds head_limit = 25s) {
  std::signal(SIGPIPE, SIG_IGN);  // as the bridge does: a dead pipe is an error code
  // Declared before the transport, the acceptor and the client, and so destroyed after them, since
  // they all work on its executor.
  asio::io_context io;
  ProxyRun run;
  std::deque<const char*> next(daemons.begin(), daemons.end());
  // Goes to the front because the first dial is the one that fills the pool; the request's own
  // dials then take `daemons` in order.
  if (pooled) next.push_front(pooled);
  std::string last_error;
  SshTransport::Options options;
  options.response_header_timeout = head_limit;
  SshTransport transport(
      io.get_executor(),
      [&] {
        ++run.dials;
        const char* script = next.empty() ? kNeverAnswers : next.front();
        if (!next.empty()) next.pop_front();
        // Empty lines are dropped so that they do not wipe out the last real error line, which the
        // 502 quotes.
        return start_pipe(io.get_executor(), {"sh", "-c", script}, [&](std::string line) {
          if (!line.empty()) last_error = std::move(line);
        });
      },
      options);
  if (pooled) {
    bool reused = false;
    // Taking from the still empty pool dials, and putting the pipe back leaves it idle, so `dials`
    // is already 1 before the request starts.
    transport.put(transport.get(reused));
  }

  // Port 0 lets the kernel choose a free port; the client asks the acceptor for it.
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  tcp::socket client(io);
  bool done = false;
  // The bridge's side. Being detached, it drops exceptions: once a connection is accepted, a throw
  // closes the stream, and the row then fails on a missing or short answer.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        beast::tcp_stream stream(co_await acceptor.async_accept(asio::use_awaitable));
        beast::flat_buffer buffer;
        RequestParser parser;
        // Reads the head only. Body bytes that came with it stay in `buffer`, where the proxy's
        // own body reads pick them up.
        co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
        HttpExchange ex{stream, buffer, parser};
        // Path and raw path may be equal here because the fixed target has no escapes and no
        // query.
        ex.path = ex.raw_path = std::string(parser.get().target());
        ex.keep_alive = parser.get().keep_alive();
        auto where = split_proxy_path(ex.path);
        // The wait for ssh's exit report is 60 s in place of the default 300 ms, so a slowly
        // starting child still gets its reason into the 502.
        Upstream up{"127.0.0.1:1", transport, [&] { return last_error; }, 60s};
        co_await relay_to_daemon(ex, *where, up);
        error_code ignored;
        // Gives the client its end of file after the last answer byte, even for a keep-alive
        // request; that ends its read loop.
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
        co_await asio::async_write(client, asio::buffer(request), asio::use_awaitable);
        char buf[4096];
        for (;;) {
          error_code ec;
          std::size_t n = co_await client.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
          run.answer.append(buf, n);
          if (ec) break;
        }
        done = true;
      },
      asio::detached);
  // Stops at the client's end of file and does not wait for leftover handlers. If the client's
  // coroutine throws, `done` stays false and the loop ends only when no work is left.
  while (!done && io.run_one() > 0) {
  }
  return run;
}

// `rest` must be whole header lines, each with its line end, because the blank line closing the
// head is added here. A body is appended by the caller, as in the "hi" rows.
std::string request(const std::string& method, const std::string& rest = "") {
  return method + " /hosts/h/v1/x HTTP/1.1\r\nHost: bridge\r\n" + rest + "\r\n";
}

TEST(HostProxy, SplitsTargetFromRest) {
  struct Row {
    std::string path;
    std::optional<std::pair<std::string, std::string>> want;
  };
  // In the second row the text after the prefix is "root@h:2222/": its slash is at index 11,
  // leaving an empty rest, which is allowed. "/hosts//x" has its slash at index 0, an empty
  // target, and is turned down.
  std::vector<Row> rows = {
      {"/hosts/h/v1/x", std::pair{"h", "v1/x"}},
      {"/hosts/root@h:2222/", std::pair{"root@h:2222", ""}},
      {"/hosts/h", std::nullopt},
      {"/hosts//x", std::nullopt},
      {"/other/h/x", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = split_proxy_path(row.path);
    // Asserted, not expected: past this point a value in `got` means `row.want` has one too, so
    // reading it is valid.
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.path;
    if (got) {
      EXPECT_EQ(got->target, row.want->first) << row.path;
      EXPECT_EQ(got->rest, row.want->second) << row.path;
    }
  }
}

TEST(HostProxy, ReplaysOnlyHarmlessBodilessRequestsOnAStalePooledPipe) {
  struct Row {
    const char* name;
    http::verb method;
    SendFailure failure;
    bool replay;
  };
  SendFailure stale_write{.reused_pipe = true, .while_writing = true};
  // With no other flag set, this is a read that ended before any byte of an answer and before the
  // time limit.
  SendFailure stale_read{.reused_pipe = true};
  std::vector<Row> rows = {
      {"GET, write failed", http::verb::get, stale_write, true},
      {"GET, answer never began", http::verb::get, stale_read, true},
      {"HEAD", http::verb::head, stale_read, true},
      {"OPTIONS", http::verb::options, stale_read, true},
      {"POST", http::verb::post, stale_read, false},
      {"PUT", http::verb::put, stale_write, false},
      {"DELETE", http::verb::delete_, stale_read, false},
      {"unknown method", http::verb::unknown, stale_read, false},
      {"fresh pipe", http::verb::get, SendFailure{}, false},
      {"GET with a body", http::verb::get, SendFailure{.reused_pipe = true, .had_body = true}, false},
      {"head timed out", http::verb::get, SendFailure{.reused_pipe = true, .timed_out = true}, false},
      {"half an answer", http::verb::get, SendFailure{.reused_pipe = true, .answer_begun = true}, false},
  };
  // Each refused row built from a stale failure differs by its method alone; the others keep GET
  // and change the failure.
  for (const auto& row : rows) EXPECT_EQ(may_replay(row.method, row.failure), row.replay) << row.name;
}

TEST(HostProxy, RequestsThroughStandInDaemons) {
  struct Row {
    const char* name;
    std::string request;
    const char* pooled;  // an idle pipe in the pool first, or none
    std::vector<const char*> daemons;
    std::chrono::milliseconds head_limit;
    std::string status;
    std::string says;
    // Includes the pooled pipe; a negative number leaves the count unchecked. The 0 for a bad
    // first chunk shows that the body's first piece is read before any pipe is dialled.
    int dials;
  };
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // The POST on a stale pipe sends a length of 0, so it counts as bodiless and only its method
  // forbids the replay. The GET with 2 body bytes has a replayable method and is stopped by its
  // body alone.
  std::vector<Row> rows = {
      {"plain answer", request("GET"), nullptr, {kAnswersOk}, 25s, "200", "ok", 1},
      {"interim heads skipped", request("GET"), nullptr, {kInterimThenOk}, 25s, "200", "ok", 1},
      {"interim heads before a POST's answer", request("POST", "Content-Length: 2\r\n") + "hi", nullptr,
       {kInterimThenOk}, 25s, "200", "ok", 1},
      {"answer head too late", request("GET"), nullptr, {kNeverAnswers}, 200ms, "502",
       "failed: timeout awaiting response headers", 1},
      {"late head on a pooled pipe is not replayed", request("GET"), kNeverAnswers, {kAnswersOk}, 200ms, "502",
       "timeout awaiting response headers", 1},
      {"stale pooled pipe, GET replayed", request("GET"), kClosedWhileIdle, {kAnswersOk}, 25s, "200", "ok", 2},
      {"stale pooled pipe, HEAD replayed", request("HEAD"), kClosedWhileIdle, {kAnswersOk}, 25s, "200", "", 2},
      {"stale pooled pipe, OPTIONS replayed", request("OPTIONS"), kClosedWhileIdle, {kAnswersOk}, 25s, "200", "ok",
       2},
      {"stale pooled pipe, POST not replayed", request("POST", "Content-Length: 0\r\n"), kClosedWhileIdle,
       {kAnswersOk}, 25s, "502", "read response: EOF", 1},
      {"stale pooled pipe, DELETE not replayed", request("DELETE"), kClosedWhileIdle, {kAnswersOk}, 25s, "502",
       "read response: EOF", 1},
      {"stale pooled pipe, GET with a body not replayed", request("GET", "Content-Length: 2\r\n") + "hi",
       kClosedWhileIdle, {kAnswersOk}, 25s, "502", "read response: EOF", 1},
      {"malformed chunk size", request("POST", chunked) + "zz\r\nhi\r\n0\r\n\r\n", nullptr, {kAnswersOk}, 25s, "400",
       "malformed request body", 0},
      {"malformed chunk after a good one", request("POST", chunked) + "2\r\nhi\r\nzz\r\n", nullptr, {kAnswersOk}, 25s,
       "400", "malformed request body", -1},
      {"ssh's exit reason in the 502", request("GET"), nullptr, {kSshRefused}, 25s, "502",
       "(ssh: connect to host h port 22: Connection refused)", 1},
  };
  for (const auto& row : rows) {
    ProxyRun run = run_proxy(row.request, row.pooled, row.daemons, row.head_limit);
    // "HTTP/1.1 " is 9 characters and the status 3, hence 12.
    EXPECT_EQ(run.answer.substr(0, 12), "HTTP/1.1 " + row.status) << row.name << ": " << run.answer;
    EXPECT_NE(run.answer.find(row.says), std::string::npos) << row.name << ": " << run.answer;
    // An interim head passed on to the client would show up here as a status line.
    EXPECT_EQ(run.answer.find(" 103 "), std::string::npos) << row.name << ": " << run.answer;
    if (row.dials >= 0) {
      EXPECT_EQ(run.dials, row.dials) << row.name;
    }
  }
}

TEST(HostProxy, SmallAnswerTakesNoLargeBuffer) {
  // A whole small answer passes in one read and one write. A 64 KiB buffer
  // taken and given back per request made the heap shrink and regrow under
  // concurrent clients: a brk, a TLB shootdown and page faults per request.
  counting = true;
  // The 2 body bytes fit in the head's buffer, and a GET without a body reads no client piece, so
  // `BodyBuffer::data` is not called and its 64 KiB are not taken.
  ProxyRun run = run_proxy(request("GET"), nullptr, {kAnswersOk});
  // Switched off before the checks, so the test framework's own allocations stay out of the count.
  counting = false;
  EXPECT_EQ(run.answer.substr(0, 12), "HTTP/1.1 200") << run.answer;
  EXPECT_EQ(large_allocations.load(), 0);
}

}  // namespace
}  // namespace zorvi::bridge::hosts
