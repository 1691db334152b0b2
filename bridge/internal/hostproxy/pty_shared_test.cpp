// Pure pieces every stream shares: messages, pool, tmux servers, command
// quoting and the children's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gatewayapi/pty_client_message.hpp"
#include "internal/config/tmux_socket.hpp"
#include "mux_env.hpp"
#include "pty_stream_pool.hpp"
#include "remote_command.hpp"
#include "tmux_server.hpp"

namespace hostproxy {
namespace {

using gatewayapi::decodePtyClientMessage;

// Checks that unknown keys are ignored, null counts as absent, and numbers must be integers that
// fit a signed 64-bit value. Even 80.0 is refused, since it is written as a float.
TEST(PtyClientMessage, DecodingTypeRules) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"type":"input","data":"ls\r"})", true},
      {R"({"type":"resize","cols":80,"rows":24,"extra":[1,{"x":2}]})", true},
      {R"({"type":"ack","bytes":9007199254740993})", true},
      {R"({"type":"ack","bytes":-5})", true},
      {R"({"type":"resize","cols":null})", true},
      {R"({"type":"resize","cols":"80","rows":24})", false},
      {R"({"type":"resize","cols":80.5,"rows":24})", false},
      {R"({"type":"resize","cols":80.0,"rows":24})", false},
      {R"({"type":"ack","bytes":18446744073709551615})", false},
      {R"({"type":5})", false},
      {R"({"type":"input","data":true})", false},
      {R"(["type","input"])", false},
      {R"({"type":"input")", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePtyClientMessage(c.text).has_value(), c.ok) << c.text;
  // This number is 2^53 + 1. A decoder that went through double would return 9007199254740992 and
  // fail here.
  auto m = decodePtyClientMessage(R"({"type":"ack","bytes":9007199254740993})");
  EXPECT_EQ(m->Bytes, 9007199254740993LL);
  EXPECT_EQ(gatewayapi::encodePtyClientMessage({.Type = "resize", .Cols = 80, .Rows = 24}),
            R"({"type":"resize","cols":80,"rows":24})");
  // The type is written even when empty, while fields left at their defaults are omitted.
  EXPECT_EQ(gatewayapi::encodePtyClientMessage({}), R"({"type":""})");
}

// Walks the pool up to both limits; each step relies on the slots left by the one before.
TEST(PtyStreamPool, PerHostAndTotalLimits) {
  ptyStreamPool pool;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool.acquire("a"));
  EXPECT_FALSE(pool.acquire("a"));
  EXPECT_TRUE(pool.acquire("b"));
  // Host "a" is full at four, so one release makes room for exactly one more.
  pool.release("a");
  EXPECT_TRUE(pool.acquire("a"));
  pool.release("nobody");  // no slot: nothing changes
  // Four slots for "a" and one for "b"; the unknown host must not have lowered the sum.
  EXPECT_EQ(pool.total(), 5);
  // Asks for 32 more on top of 5. The total limit of 36 refuses the last, so h7 ends with three.
  for (int h = 0; h < 8; ++h)
    for (int i = 0; i < 4; ++i) pool.acquire("h" + std::to_string(h));
  EXPECT_EQ(pool.total(), 36);
  EXPECT_FALSE(pool.acquire("fresh"));
  EXPECT_FALSE(pool.acquire(""));
  // One slot freed by any host can go to another, here the one with the empty name.
  pool.release("h0");
  EXPECT_TRUE(pool.acquire(""));
}

// A name is either a plain word or an absolute socket path. ".." is refused as a whole path
// component, so "/tmp/x/..y" still passes.
TEST(TmuxServer, NamesAndSocketPaths) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"work", true},         {"a.b_c@d+e-f", true},   {"default", true},   {"", false},
      {".", false},           {"..", false},           {"a b", false},      {"a;b", false},
      {"/tmp/tmux-0/s", true}, {"/tmp/../etc/x", false}, {"/tmp/x/..", false}, {"/tmp/x/..y", true},
      {"relative/x", false},  {"/tmp/a b", false},     {"/", false},        {"x$y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidTmuxServer(c.name), c.valid) << c.name;
  EXPECT_TRUE(config::ValidTmuxSocketPath("/s"));
  EXPECT_FALSE(config::ValidTmuxSocketPath("/.."));

  using V = std::vector<std::string>;
  EXPECT_EQ(tmuxServerArgs(""), V{});
  // A plain name selects -L and a path selects -S, tmux's options for a named socket and a socket
  // path.
  EXPECT_EQ(tmuxServerArgs("w"), (V{"-L", "w"}));
  EXPECT_EQ(tmuxServerArgs("/tmp/s"), (V{"-S", "/tmp/s"}));
  // "default" is a success with no arguments, unlike the nullopt expected below for an empty
  // server name or host.
  EXPECT_EQ(PTYTmuxServerArgs("h", "default"), V{});
  EXPECT_EQ(PTYTmuxServerArgs("h", "w"), (V{"-L", "w"}));
  EXPECT_FALSE(PTYTmuxServerArgs("h", "").has_value());
  EXPECT_FALSE(PTYTmuxServerArgs("", "w").has_value());
}

TEST(RemoteCommand, EveryWordReachesTheProgramLiterally) {
  EXPECT_EQ(shellQuote("plain"), "'plain'");
  // The result closes the quotes, adds an escaped quote and opens them again, which a POSIX shell
  // reads as a'b.
  EXPECT_EQ(shellQuote("a'b"), "'a'\\''b'");
  EXPECT_EQ(shellQuote(""), "''");
  EXPECT_EQ(remoteCommandLine("linux", {"tmux", "attach", "-t", "x>.bashrc"}), "'tmux' 'attach' '-t' 'x>.bashrc'");
  using V = std::vector<std::string>;
  // No quotes yet, despite the space: for this OS remoteCommandLine adds them later, and doing it
  // twice would make them part of the path.
  EXPECT_EQ(remoteMuxCommand("/opt/my tmux", "darwin", {"attach"}), (V{"/opt/my tmux", "attach"}));
  EXPECT_EQ(remoteMuxCommand("C:\\Program Files\\h.exe", "windows", {"--session", "s"}),
            (V{"cmd", "/c", "\"C:\\Program Files\\h.exe\"", "--session", "s"}));
  // Windows words are joined as they are, so any quoting must already be in them.
  EXPECT_EQ(remoteCommandLine("windows", {"cmd", "/c", "h.exe"}), "cmd /c h.exe");
  for (std::string bad : {"a b", "a\tb", "a\nb", "a;b", "a|b", "a&b", "$x", "`id`"})
    EXPECT_FALSE(validMuxSession(bad)) << bad;
  // Names with '>' or a single quote are allowed because shellQuote makes them literal.
  for (std::string ok : {"", "main", "x>f", "a'b", "(x)"}) EXPECT_TRUE(validMuxSession(ok)) << ok;
}

TEST(MuxEnv, FiltersMultiplexerVariablesAndAddsLocale) {
  using V = std::vector<std::string>;
  V in = {"PATH=/bin", "HERDR_SOCKET=x", "HERDR_CONFIG_PATH=/c", "TMUX=/t,1,0", "TMUXY=1",
          "TMUX_PANE=%1", "ZELLIJ=0", "ZELLIJ_SESSION_NAME=z", "HOME=/h"};
  // Whole prefixes are removed, so even TMUXY goes; HERDR_CONFIG_PATH is the exception that stays.
  EXPECT_EQ(muxClientEnvFrom(in), (V{"PATH=/bin", "HERDR_CONFIG_PATH=/c", "HOME=/h"}));
  struct Case {
    V env;
    bool added;
  } cases[] = {
      {{"PATH=/bin"}, true},
      {{"LANG=  \t"}, true},
      {{"LC_ALL="}, true},
      {{"LC_ALL=C.UTF-8"}, false},
      {{"LC_CTYPE=en_US.UTF-8"}, false},
      {{"LANG=C"}, false},
  };
  // Blank values count as unset, but LANG=C is a value and blocks the addition.
  for (const auto& c : cases) {
    auto out = WithUTF8Locale(c.env);
    EXPECT_EQ(out.size() == c.env.size() + 1 && out.back() == "LC_CTYPE=UTF-8", c.added) << c.env[0];
  }
}

}  // namespace
}  // namespace hostproxy
