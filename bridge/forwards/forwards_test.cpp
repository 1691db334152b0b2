/*
 * Checks the parsers and small helpers behind port forwarding without running ssh or lsof. Literal
 * text goes in, and the decoded records, targets or encoded state are compared with expected
 * values; the table tests print the input of a failing case. Only the last test touches the
 * system, opening a loopback listener to watch a port go from taken to free. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "forwards/forwards.hpp"
#include "forwards/request_body.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::bridge::forwards {
namespace {

// The process and command lines apply to each "n" line that follows, so pid 4242 yields two
// records and nginx one. The last block yields none, as neither of its names ends in a numeric
// port.
TEST(LsofOutput, ReadsOneRecordPerListeningSocket) {
  // Linux lsof: "f" lines of its own, no "(LISTEN)" suffix; the other form
  // carries the suffix. IPv6 addresses come bracketed.
  std::string out =
      "p4242\ncssh\nf5\nn127.0.0.1:5173\nf6\nn[::1]:5173\n"
      "p77\ncnginx: master\nn*:8080 (LISTEN)\n"
      "pabc\ncbad\nn127.0.0.1:9\n"  // a pid that is not a number gives no record
      "p5\ncx\nnnocolon\nn127.0.0.1:port\nx\n";
  auto got = parse_lsof_output(out);
  // Stops the test here on a wrong count, since the lines below index up to got[2].
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].host, "127.0.0.1");
  EXPECT_EQ(got[0].port, 5173);
  EXPECT_EQ(got[0].process, "ssh");
  EXPECT_EQ(got[0].pid, 4242);
  EXPECT_EQ(got[1].host, "::1");
  EXPECT_EQ(got[2].host, "*");
  EXPECT_EQ(got[2].port, 8080);
  EXPECT_EQ(got[2].process, "nginx: master");
}

// After "--" the next field wins, so "first" is taken and not "second". Without "--" the last
// field must pass as a target: "box:2222#24600" does, "[fe80::1]" and "bad/name" do not.
TEST(SshTunnelTarget, FindsTheDestination) {
  struct Case {
    const char* line;
    const char* target;
  } cases[] = {
      {"ssh -N -L 5173:127.0.0.1:5173 -- dev@box.example", "dev@box.example"},
      {"ssh -N -L 5173:127.0.0.1:5173 box:2222#24600", "box:2222#24600"},
      {"/usr/bin/ssh -o A=b -- first -- second", "first"},
      {"ssh -N -L 1:h:1 --", ""},  // "--" with nothing after it
      {"ssh", ""},
      {"ssh -N -L 1:h:1 [fe80::1]", ""},
      {"ssh -fN -L 1:h:1 bad/name", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ssh_tunnel_target(c.line), c.target) << c.line;
}

// Case and a leading path are ignored, but the rest must match as a whole: "sshd" and "autossh2"
// contain "ssh" and are still refused.
TEST(SshTunnelListener, MatchesSshByName) {
  EXPECT_TRUE(is_ssh_tunnel_listener("ssh"));
  EXPECT_TRUE(is_ssh_tunnel_listener("SSH"));
  EXPECT_TRUE(is_ssh_tunnel_listener("/usr/bin/ssh"));
  EXPECT_FALSE(is_ssh_tunnel_listener("sshd"));
  EXPECT_FALSE(is_ssh_tunnel_listener("autossh2"));
}

// Numbers are judged by how they are written, so 1e3 is refused although its value is whole.
// 18446744073709551615 does not fit a signed 64-bit integer. A missing port list is accepted as
// empty, while one of the wrong type is not.
TEST(ForwardRequest, DecodesOnlyWholeNumbers) {
  struct Case {
    const char* body;
    bool ok;
    std::vector<std::int64_t> ports;
  } cases[] = {
      {R"({"host":"h","ports":[3000,8080]})", true, {3000, 8080}},
      {R"({"HOST":"h","Ports":[1]})", true, {1}},
      {R"({"host":"h","ports":[4294970296]})", true, {4294970296}},  // refused later as a port
      {R"({"host":"h","ports":[3000.5]})", false, {}},
      {R"({"host":"h","ports":[1e3]})", false, {}},
      {R"({"host":"h","ports":["3000"]})", false, {}},
      {R"({"host":"h","ports":3000})", false, {}},
      {R"({"host":5,"ports":[1]})", false, {}},
      {R"({"host":"h"})", true, {}},
      {R"({"host":"h","ports":[18446744073709551615]})", false, {}},
      {R"([1,2])", false, {}},
      {R"({"host":)", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto got = decode_forward_request(c.body);
    ASSERT_EQ(got.has_value(), c.ok) << c.body;
    if (got) {
      EXPECT_EQ(got->ports, c.ports) << c.body;
    }
  }
}

// An absent host decodes as empty, but one badly typed number makes the whole body fail.
TEST(UnforwardRequest, DecodesHostPortAndPid) {
  auto got = decode_unforward_request(R"({"port":5173,"pid":4242})");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->host, "");
  EXPECT_EQ(got->port, 5173);
  EXPECT_EQ(got->pid, 4242);
  EXPECT_FALSE(decode_unforward_request(R"({"port":5173.5})"));
  EXPECT_FALSE(decode_unforward_request(R"({"port":1,"pid":"4242"})"));
}

TEST(ForwardState, IsCompactWithKeysAndPortsAscending) {
  EXPECT_EQ(encode_forward_state({}), "{}");
  // The ports go in as 8080, 3000 and come out ascending; a target without ports is left out
  // entirely.
  EXPECT_EQ(encode_forward_state({{"zeta", {8080, 3000}}, {"alpha", {1}}, {"empty", {}}}),
            R"({"alpha":[1],"zeta":[3000,8080]})");
}

TEST(Ports, ValidRangeAndFreeness) {
  EXPECT_FALSE(valid_port(0));
  EXPECT_TRUE(valid_port(1));
  EXPECT_TRUE(valid_port(65535));
  EXPECT_FALSE(valid_port(65536));
  // This is 2^32 + 3000: cut to 32 bits it would pass as port 3000, so the check has to see the
  // full value.
  EXPECT_FALSE(valid_port(4294970296));

  zorvi::common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still zero, so the kernel assigns a free one, which getsockname then reads
  // back.
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ASSERT_EQ(::listen(fd.get(), 1), 0);
  EXPECT_FALSE(local_port_free(port));
  // No connection was ever made to this listener, so closing it frees the port at once.
  fd.reset();
  EXPECT_TRUE(local_port_free(port));
  EXPECT_EQ(forward_spec(port), "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace zorvi::bridge::forwards
