// Pure pieces every stream shares: messages, pool, command quoting and the
// children's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "terminal/client_message.hpp"
#include "terminal/mux_env.hpp"
#include "terminal/stream_pool.hpp"
#include "terminal/remote_command.hpp"

namespace zorvi::bridge::terminal {
namespace {

// Numbers must be written as JSON integers, so even 80.0 is refused, while null counts as a
// missing member and unknown members are ignored. 18446744073709551615 is 2^64 - 1, too large for
// a signed 64-bit count.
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
  for (const auto& c : cases) EXPECT_EQ(decode_pty_client_message(c.text).has_value(), c.ok) << c.text;
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so an exact match
  // proves the count never passes through one.
  auto m = decode_pty_client_message(R"({"type":"ack","bytes":9007199254740993})");
  EXPECT_EQ(m->bytes, 9007199254740993LL);
  EXPECT_EQ(encode_pty_client_message({.type = "resize", .cols = 80, .rows = 24}),
            R"({"type":"resize","cols":80,"rows":24})");
  // Members left at their defaults are not written, but `type` appears even when it is empty.
  EXPECT_EQ(encode_pty_client_message({}), R"({"type":""})");
}

TEST(PtyClientMessage, BrokenTextCostsOneCharacterNotTheMessage) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string data;
  } cases[] = {
      {R"({"type":"input","data":"A\ud800B"})", "A" + fffd + "B"},
      {R"({"type":"input","data":"\udc00"})", fffd},
      {R"({"type":"input","data":"\ud800\ud800\udc00"})", fffd + "\xF0\x90\x80\x80"},
      {R"({"type":"input","data":"\ud800\u0041"})", fffd + "A"},
      {R"({"type":"input","data":"\uD83D\uDE00!"})", "\xF0\x9F\x98\x80!"},
      {R"({"type":"input","data":"\\ud800"})", "\\ud800"},  // an escaped backslash, not an escape
      {R"({"type":"input","data":"\"\ud800"})", "\"" + fffd},
      {"{\"type\":\"input\",\"data\":\"a\xFF" "b\"}", "a" + fffd + "b"},  // a binary message's stray byte
  };
  for (const auto& c : cases) {
    auto m = decode_pty_client_message(c.text);
    ASSERT_TRUE(m.has_value()) << c.text;
    EXPECT_EQ(m->type, "input");
    EXPECT_EQ(m->data, c.data) << c.text;
  }
  // A surrogate escape in a member name is mended the same way; outside strings nothing changes.
  EXPECT_EQ(replace_lone_surrogate_escapes(R"({"\ud800":1} \ud800)"), R"({"\ufffd":1} \ud800)");
}

TEST(PtyStreamPool, PerHostAndTotalLimits) {
  PtyStreamPool pool;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool.acquire("a"));
  EXPECT_FALSE(pool.acquire("a"));
  EXPECT_TRUE(pool.acquire("b"));
  pool.release("a");
  EXPECT_TRUE(pool.acquire("a"));
  pool.release("nobody");  // no slot: nothing changes
  EXPECT_EQ(pool.total(), 5);
  // Five slots are already held, four by "a" and one by "b". Hosts h0 to h6 add 28 to make 33, h7
  // gets three more, and its fourth try is refused at 36 although that host is below its own
  // limit.
  for (int h = 0; h < 8; ++h)
    for (int i = 0; i < 4; ++i) pool.acquire("h" + std::to_string(h));
  EXPECT_EQ(pool.total(), 36);
  EXPECT_FALSE(pool.acquire("fresh"));
  // An empty host name is an ordinary key: it is refused here only because the total is full, and
  // gets a slot once h0 gives one back.
  EXPECT_FALSE(pool.acquire(""));
  pool.release("h0");
  EXPECT_TRUE(pool.acquire(""));
}

TEST(RemoteCommand, EveryWordReachesTheProgramLiterally) {
  EXPECT_EQ(shell_quote("plain"), "'plain'");
  // A single quote cannot be escaped inside single quotes, so the word closes them, adds an
  // escaped quote and opens them again.
  EXPECT_EQ(shell_quote("a'b"), "'a'\\''b'");
  EXPECT_EQ(shell_quote(""), "''");
  // Unquoted, the last word would make the shell redirect output into .bashrc.
  EXPECT_EQ(remote_command_line("linux", {"tmux", "attach", "-t", "x>.bashrc"}), "'tmux' 'attach' '-t' 'x>.bashrc'");
  using V = std::vector<std::string>;
  // Off Windows the path stays bare here, since `remote_command_line` quotes it later; quoting it
  // twice would make the quotes part of the name. For Windows the words are joined unchanged, so
  // the quotes must already be in place.
  EXPECT_EQ(remote_mux_command("/opt/my tmux", "darwin", {"attach"}), (V{"/opt/my tmux", "attach"}));
  EXPECT_EQ(remote_mux_command("C:\\Program Files\\h.exe", "windows", {"--session", "s"}),
            (V{"cmd", "/c", "\"C:\\Program Files\\h.exe\"", "--session", "s"}));
  EXPECT_EQ(remote_command_line("windows", {"cmd", "/c", "h.exe"}), "cmd /c h.exe");
  for (std::string bad : {"a b", "a\tb", "a\nb", "a;b", "a|b", "a&b", "$x", "`id`"})
    EXPECT_FALSE(valid_mux_session(bad)) << bad;
  // The empty name passes too, so a caller that needs a session name has to check for that itself.
  for (std::string ok : {"", "main", "x>f", "a'b", "(x)"}) EXPECT_TRUE(valid_mux_session(ok)) << ok;
}

// Windows rules only add to the common ones, so no row is refused for POSIX and accepted for
// Windows. The carriage return is in neither character list and is caught by the control character
// check alone.
TEST(RemoteCommand, WindowsHostRefusesWhatCmdWouldActOn) {
  struct Case {
    const char* session;
    bool posix, windows;
  } cases[] = {
      {"main", true, true},       {"work-2.a_b@c+d", true, true}, {"x>f", true, false},  {"x<f", true, false},
      {"(x)", true, false},       {"a^b", true, false},           {"%PATH%", true, false}, {"a!b", true, false},
      {"a\"b", true, false},      {"a\rb", true, false},          {"a'b", true, true},     {"a;b", false, false},
      {"a&b", false, false},      {"a|b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_mux_session_on("linux", c.session), c.posix) << c.session;
    EXPECT_EQ(valid_mux_session_on("windows", c.session), c.windows) << c.session;
  }
  EXPECT_TRUE(cmd_safe_path("C:\\tools\\tmux.exe"));
  EXPECT_TRUE(cmd_safe_path("C:\\Program Files (x86)\\tmux.exe"));  // quoted: parentheses are inert
  EXPECT_FALSE(cmd_safe_path("C:\\x(1)\\tmux.exe"));                 // bare: they are not
  EXPECT_FALSE(cmd_safe_path("C:\\Program Files\\%TEMP%\\tmux.exe"));
  EXPECT_FALSE(cmd_safe_path("C:\\a^b\\tmux.exe"));
}

TEST(MuxEnv, FiltersMultiplexerVariablesAndAddsLocale) {
  using V = std::vector<std::string>;
  V in = {"PATH=/bin", "HERDR_SOCKET=x", "HERDR_CONFIG_PATH=/c", "TMUX=/t,1,0", "TMUXY=1",
          "TMUX_PANE=%1", "ZELLIJ=0", "ZELLIJ_SESSION_NAME=z", "HOME=/h"};
  // TMUXY is dropped along with TMUX, so a name that merely starts that way goes too, while
  // HERDR_CONFIG_PATH is kept although HERDR_SOCKET is not.
  EXPECT_EQ(mux_client_env_from(in), (V{"PATH=/bin", "HERDR_CONFIG_PATH=/c", "HOME=/h"}));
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
  // An empty or blank value counts as unset and gets the extra entry, but LANG=C counts as a
  // choice and is left alone even though it names no UTF-8 locale.
  for (const auto& c : cases) {
    auto out = with_utf8_locale(c.env);
    EXPECT_EQ(out.size() == c.env.size() + 1 && out.back() == "LC_CTYPE=UTF-8", c.added) << c.env[0];
  }
}

}  // namespace
}  // namespace zorvi::bridge::terminal
