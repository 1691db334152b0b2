// Release-feed routes: caching by age, failures, and a real curl run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "embedded_server/release_feed.hpp"
#include "embedded_server/server.hpp"
#include "test_support.hpp"

namespace zorvi::shell {
namespace {

namespace fs = std::filesystem;

// Builds the whole expected response, header order included, so tests compare it byte for byte.
// With head_only the Content-Length still gives the size of the full body and only the body is
// left out.
std::string answer(std::string_view status, std::string_view type, std::string_view body, bool head_only = false) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-cache\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n";
  if (!head_only) out.append(body);
  return out;
}
constexpr std::string_view json = "application/json; charset=utf-8";
// The client gets this one text whatever went wrong; the fetch's own error string does not appear
// in it.
std::string unavailable(bool head_only = false) {
  return answer("502 Bad Gateway", "text/plain; charset=utf-8", "release feed unavailable", head_only);
}

// A stand-in curl that logs its arguments, fails while a flag file exists
// and otherwise prints a body naming the URL.
class FeedTest : public ::testing::Test {
 protected:
  // The process id and test name in the directory keep tests running at the same time from sharing
  // a script, log or flag file. If the server fails to start, the fatal assertion here makes gtest
  // skip the test body.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvi-feed-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    curl_ = dir_ / "curl";
    // The log line is written before the flag is checked, so failed runs count in calls() too. The
    // script's arguments are -fsSL, --max-time, 10 and the URL, which makes the URL "$4". Any
    // non-zero exit would do for a failure, as the fetch accepts only status 0.
    std::ofstream(curl_) << "#!/bin/sh\n"
                         << "echo \"$*\" >> '" << (dir_ / "calls").string() << "'\n"
                         << "[ -e '" << (dir_ / "fail").string() << "' ] && exit 22\n"
                         << "printf 'manifest of %s' \"$4\"\n";
    fs::permissions(curl_, fs::perms::owner_all);

    EmbeddedServerConfig config;
    config.assets = make_tree_lookup(testing::test_tree());
    config.curl_program = curl_.string();
    config.feed_origin = "https://feeds.test";
    // Tests move time by setting offset_ instead of sleeping. The lambda keeps a pointer into the
    // fixture and may run on the server's threads, hence the atomic and the need for offset_ to
    // outlive the server.
    config.clock = [offset = &offset_] { return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load()); };
    auto started = EmbeddedServer::start(std::move(config));
    ASSERT_TRUE(started.server) << started.error;
    server_ = std::move(started.server);
  }
  void TearDown() override {
    // The server goes first, while the script and log its fetches use still exist.
    server_.reset();
    fs::remove_all(dir_);
  }

  std::string request(std::string_view method, std::string_view path) {
    return testing::exchange(server_->port(), std::string(method) + " " + std::string(path) +
                                                  " HTTP/1.1\r\nHost: localhost:" + std::to_string(server_->port()) +
                                                  "\r\n\r\n");
  }
  // One line per curl run, in order. If curl never ran there is no log, the stream fails to open
  // and the result is empty.
  std::vector<std::string> calls() {
    std::ifstream in(dir_ / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void set_failing(bool failing) {
    // The temporary stream closes at the end of the statement, so the flag file exists before the
    // next request is sent.
    if (failing) std::ofstream(dir_ / "fail") << "";
    else fs::remove(dir_ / "fail");
  }

  fs::path dir_, curl_;
  // Declared before server_, so it is destroyed after it and the clock's pointer stays valid.
  std::atomic<long> offset_{0};
  std::unique_ptr<EmbeddedServer> server_;
};

const std::string desktop_body = "manifest of https://feeds.test/desktop/latest/manifest.json";
const std::string hook_body = "manifest of https://feeds.test/hook/latest/manifest.json";

TEST_F(FeedTest, CachedForAnHourThenFetchedAgain) {
  EXPECT_EQ(request("GET", "/desktop/update/manifest"), answer("200 OK", json, desktop_body));
  EXPECT_EQ(request("POST", "/desktop/update/manifest"), answer("200 OK", json, desktop_body));
  // Real time runs on top of the offset, so the age here is 3599 s plus the time since the first
  // fetch. It stays under the 3600 s cutoff as long as that takes less than a second.
  offset_ = 3599;
  EXPECT_EQ(request("HEAD", "/desktop/update/manifest"), answer("200 OK", json, desktop_body, true));
  // Three requests, one run: the POST and the HEAD were both answered from the copy the first GET
  // stored.
  EXPECT_EQ(calls(), std::vector<std::string>{"-fsSL --max-time 10 https://feeds.test/desktop/latest/manifest.json"});
  offset_ = 3600;
  EXPECT_EQ(request("GET", "/desktop/update/manifest"), answer("200 OK", json, desktop_body));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(FeedTest, FailuresAreNotCachedAndStaleCopiesNotServed) {
  set_failing(true);
  EXPECT_EQ(request("GET", "/desktop/hook/update/manifest"), unavailable());
  EXPECT_EQ(request("HEAD", "/desktop/hook/update/manifest"), unavailable(true));
  set_failing(false);
  EXPECT_EQ(request("GET", "/desktop/hook/update/manifest"), answer("200 OK", json, hook_body));
  // Two failed runs and one good one. Had a failure been cached, the later requests would not have
  // reached curl.
  EXPECT_EQ(calls().size(), 3u);
  // Ages the good copy past the cutoff while curl fails again, so the only body at hand is a stale
  // one, and the answer must still be 502.
  offset_ = 7200;
  set_failing(true);
  EXPECT_EQ(request("GET", "/desktop/hook/update/manifest"), unavailable());
}

TEST_F(FeedTest, FeedsAreCachedApart) {
  EXPECT_EQ(request("GET", "/desktop/update/manifest"), answer("200 OK", json, desktop_body));
  EXPECT_EQ(request("GET", "/desktop/hook/update/manifest"), answer("200 OK", json, hook_body));
  EXPECT_EQ(request("GET", "/desktop/hook/update/manifest"), answer("200 OK", json, hook_body));
  // Asking for the desktop feed again after the hook's was stored shows that the second store did
  // not overwrite the first; the count of two shows both repeats came from the cache.
  EXPECT_EQ(request("GET", "/desktop/update/manifest"), answer("200 OK", json, desktop_body));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(FeedTest, MissingCurlIsAFailure) {
  // The server is already running with this path, so the program is found missing only when the
  // fetch tries to run it.
  fs::remove(curl_);
  EXPECT_EQ(request("GET", "/desktop/update/manifest"), unavailable());
}

// A feed is a small manifest: a body over 1 MiB is a failed fetch, and
// reading stops there rather than at the end of whatever the server sends.
TEST(FeedBodyBound, BodiesOverOneMebibyteFail) {
  auto dir = fs::temp_directory_path() / ("zorvi-feed-bound-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto curl = dir / "curl";
  // The size to print is the last path segment of the URL.
  std::ofstream(curl) << "#!/bin/sh\nexec head -c \"${4##*/}\" /dev/zero\n";
  fs::permissions(curl, fs::perms::owner_all);
  struct Case {
    std::size_t size;
    bool ok;
  };
  // The limit is inclusive: 1048576 bytes pass and 1048577 fail. An empty body is a success, since
  // only curl's exit status and the size decide. The 400 MiB case is there for the early stop.
  const Case cases[] = {{0, true}, {1024, true}, {kMaxFeedBody, true}, {kMaxFeedBody + 1, false},
                        {400u * 1024 * 1024, false}};
  for (const auto& c : cases) {
    auto began = std::chrono::steady_clock::now();
    // No FeedFetches is passed, so this also runs the path where the child is not registered
    // anywhere.
    FeedFetch got = fetch_release_feed(curl.string(), "https://feeds.test/" + std::to_string(c.size));
    EXPECT_EQ(got.ok, c.ok) << c.size << " " << got.error;
    EXPECT_EQ(got.body.size(), c.ok ? c.size : 0u) << c.size;
    if (!c.ok) {
      EXPECT_EQ(got.error, "release feed larger than 1048576 bytes");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.size;
  }
  fs::remove_all(dir);
}

// Ending the server does not wait for a feed fetch that hangs: its curl is
// ended and the request's client sees its connection close.
TEST_F(FeedTest, EndingTheServerEndsAFetchThatHangs) {
  // The fake curl names its pid once it runs, so the fetch is known to hang
  // when the server ends.
  fs::path pid_file = dir_ / "curl.pid";
  // Opening the existing script truncates it but keeps its execute permission. The pid is written
  // to a second name and then renamed, so the polling loop cannot see a file that is still empty.
  // exec lets sleep take over the shell's pid, so the recorded pid is that of the process that
  // hangs.
  std::ofstream(curl_) << "#!/bin/sh\necho $$ > \"$0.pid.new\" && mv \"$0.pid.new\" \"$0.pid\"\nexec sleep 30\n";
  // Differs from the empty string expected at the end, so that check proves the request really
  // returned with nothing.
  std::string got = "unset";
  std::thread client([&] { got = request("GET", "/desktop/update/manifest"); });
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pid_file)) << "the feed's curl never started";
  pid_t curl = 0;
  std::ifstream(pid_file) >> curl;
  ASSERT_GT(curl, 0);
  // One second is far below both curl's 10 s limit and the script's 30 s sleep, so the server can
  // only end this fast by killing the child.
  auto began = std::chrono::steady_clock::now();
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  // The join must come before got is read, as the client thread writes it.
  client.join();
  EXPECT_EQ(got, "");
  // ended and reaped: the pid names no process, not even a zombie
  limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Signal 0 delivers nothing and only tests whether the pid exists. It still succeeds for a
  // zombie, so the loop ends once the child has been reaped, not merely killed.
  while (::kill(curl, 0) == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(::kill(curl, 0), 0) << "the hanging curl was left running or unreaped";
}

// Real curl against loopback servers: a success body passes unchanged, an
// HTTP error status fails because of -f.
TEST(FeedWithRealCurl, FetchesFromLoopback) {
  if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  // These 13 bytes match the Content-Length below. They are not JSON, yet are expected back
  // unchanged under the JSON content type, which shows that the body is not parsed on the way.
  std::string served = "not even json";
  testing::StandInUpstream good{"HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\n" + served,
                                testing::StandInUpstream::AnswerAt::head};
  testing::StandInUpstream bad{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                               testing::StandInUpstream::AnswerAt::head};
  // The origin is part of the config given at start, so each upstream gets a server of its own.
  for (auto* upstream : {&good, &bad}) {
    EmbeddedServerConfig config;
    config.assets = make_tree_lookup(testing::test_tree());
    config.feed_origin = "http://127.0.0.1:" + std::to_string(upstream->port());
    auto started = EmbeddedServer::start(std::move(config));
    ASSERT_TRUE(started.server) << started.error;
    std::string got = testing::exchange(started.server->port(),
                                        "GET /desktop/update/manifest HTTP/1.1\r\nHost: 127.0.0.1:" +
                                            std::to_string(started.server->port()) + "\r\n\r\n");
    EXPECT_EQ(got, upstream == &good ? answer("200 OK", json, served) : unavailable());
    // Waits for the upstream to record a request before its first element is read. The path check
    // then shows that the public route was turned into the feed's own path.
    ASSERT_TRUE(upstream->wait_for(1));
    EXPECT_TRUE(upstream->received()[0].starts_with("GET /desktop/latest/manifest.json HTTP/1.1\r\n"));
  }
}

}  // namespace
}  // namespace zorvi::shell
