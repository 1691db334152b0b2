/*
 * Checks how a tunnel target gets a readable name, first through the three parsing functions and
 * then through the resolver that uses an ssh config and tailscale. The resolver tests share a
 * fixture in which the config file, the tailscale answer and the clock are set by the test, and
 * resolve() drives one coroutine to its end on the fixture's own io_context. Because
 * tailscale_runs counts the calls of the fake, a test can tell a cached answer from a fresh one.
 */
#include "forwards/tunnel_names.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvi::bridge::forwards {
namespace {

namespace asio = boost::asio;

TEST(SshConfigNames, MapsHostNamesToTheFirstPlainAlias) {
  std::istringstream in(
      "# comment\n"
      "Host devbox\n  HostName 10.0.0.5\n"
      "Host *\n  HostName x\n"
      "Host web-* prod\n  HostName 10.0.0.9\n"
      "Host second\n  HostName 10.0.0.5\n"
      "Host bb\n  hostname=BuildBox\n"
      "Match all\n  HostName after-match\n"
      "Host\n");
  auto names = parse_ssh_config_names(in);
  EXPECT_EQ(names["10.0.0.5"], "devbox");
  EXPECT_EQ(names["10.0.0.9"], "prod");
  EXPECT_EQ(names["buildbox"], "bb");
  EXPECT_FALSE(names.contains("x"));
  // "Match" leaves the alias of the Host before it in force.
  EXPECT_EQ(names["after-match"], "bb");
}

TEST(TailscaleNames, KeysByAddressDnsNameAndShortName) {
  // Peer k1 has lower-case member names and an empty host name, so gpu comes from the first label
  // of its DNS name. Self's DNSName loses its final dot in the key, and nope is not an address, so
  // it makes no key.
  auto names = parse_tailscale_names(R"({
    "Self": {"HostName": "laptop", "DNSName": "laptop.tail-net.ts.net.", "TailscaleIPs": ["100.64.0.7", "nope"]},
    "Peer": {"k1": {"hostname": "", "dnsname": "gpu.tail-net.ts.net", "tailscaleips": ["fd7a::1"]},
             "k2": {"HostName": "", "DNSName": ""}}
  })");
  EXPECT_EQ(names["100.64.0.7"], "laptop");
  EXPECT_EQ(names["laptop.tail-net.ts.net"], "laptop");
  EXPECT_EQ(names["laptop"], "laptop");
  EXPECT_FALSE(names.contains("nope"));
  EXPECT_EQ(names["gpu.tail-net.ts.net"], "gpu");
  EXPECT_EQ(names["fd7a::1"], "gpu");
  EXPECT_TRUE(parse_tailscale_names("not json").empty());
}

TEST(TargetHostPart, DropsUserAndBrackets) {
  EXPECT_EQ(ssh_target_host_part("me@10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(ssh_target_host_part("[fe80::1]"), "fe80::1");
  // The cut is at the last @, and a port stays with the host.
  EXPECT_EQ(ssh_target_host_part("a@b@host:2222"), "host:2222");
}

// A resolver over a temporary ssh config, a counted fake tailscale and a
// clock the test moves.
struct ResolverFixture : ::testing::Test {
  asio::io_context io;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tunnel-names-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  int tailscale_runs = 0;
  std::optional<std::string> tailscale_answer;
  // Declared last and so destroyed first, while the members its callbacks reach through this still
  // exist.
  std::unique_ptr<TunnelNameResolver> resolver;

  void SetUp() override {
    std::filesystem::create_directories(dir);
    resolver = std::make_unique<TunnelNameResolver>(
        io.get_executor(),
        [this](Deadline) -> asio::awaitable<std::optional<std::string>> {
          ++tailscale_runs;
          co_return tailscale_answer;
        },
        [this] { return now; }, (dir / "config").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write_config(const std::string& text) { std::ofstream(dir / "config") << text; }

  std::string resolve(const std::string& host) {
    auto f = asio::co_spawn(io, resolver->resolve(host, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
                            asio::use_future);
    // run() leaves the context stopped when its work is done; without restart() a second lookup
    // would not run and f.get() would block.
    io.restart();
    io.run();
    return f.get();
  }
};

TEST_F(ResolverFixture, SshConfigFirstThenTailscaleAtMostOnceAMinute) {
  write_config("Host devbox\n  HostName 10.0.0.5\n");
  tailscale_answer = R"({"Self":{"HostName":"laptop","DNSName":"laptop.ts.net.","TailscaleIPs":["100.64.0.7"]}})";
  EXPECT_EQ(resolve("me@10.0.0.5"), "devbox");
  EXPECT_EQ(resolve("devbox"), "");  // the alias itself gets no name from its own entry
  EXPECT_EQ(tailscale_runs, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(resolve("100.64.0.7"), "laptop");
  EXPECT_EQ(resolve("laptop"), "");  // would only repeat the host
  EXPECT_EQ(tailscale_runs, 1);
  now += std::chrono::seconds(61);
  EXPECT_EQ(resolve("laptop.ts.net"), "laptop");
  EXPECT_EQ(tailscale_runs, 2);
}

TEST_F(ResolverFixture, MissingTailscaleIsAskedAgainAfterAMinute) {
  write_config("Host devbox\n  HostName 10.0.0.5\n");
  EXPECT_EQ(resolve("10.0.0.5"), "devbox");
  EXPECT_EQ(resolve("100.64.0.7"), "");
  EXPECT_EQ(resolve("100.64.0.7"), "");
  EXPECT_EQ(tailscale_runs, 1);
  // Exactly 60 seconds is enough for a new run, and a missing answer is held until then just as a
  // good one is.
  now += std::chrono::seconds(60);
  EXPECT_EQ(resolve("100.64.0.7"), "");
  EXPECT_EQ(tailscale_runs, 2);
}

TEST_F(ResolverFixture, ConfigIsReadAgainWhenItChanges) {
  write_config("Host one\n  HostName 10.0.0.1\n");
  EXPECT_EQ(resolve("10.0.0.1"), "one");
  write_config("Host two\n  HostName 10.0.0.1\n");
  // Both texts have the same length and may be written within one timestamp step, so the time is
  // moved on by hand to make the change visible.
  std::filesystem::last_write_time(dir / "config",
                                   std::filesystem::last_write_time(dir / "config") + std::chrono::seconds(5));
  EXPECT_EQ(resolve("10.0.0.1"), "two");
  std::filesystem::remove(dir / "config");
  EXPECT_EQ(resolve("10.0.0.1"), "");
}

}  // namespace
}  // namespace zorvi::bridge::forwards
