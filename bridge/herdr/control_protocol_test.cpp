/*
 * Checks the herdr control records in both directions, the arguments and size defaults, the pane
 * name rule and the base64 code below them. Most tests are tables whose rows sit on or just past a
 * limit, and a failing row is named by its input through the streamed text.
 */
#include "control_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base64.hpp"

namespace zorvi::bridge::herdr {
namespace {

using terminal::PtyClientMessage;

// The limits themselves (500 columns, 200 rows, 1000 lines) yield a record and one step beyond
// yields nullopt. "ls\r" is three bytes and so encodes as bHMN without padding. The ack and select
// rows have no herdr record at all.
TEST(HerdrControlCommand, Records) {
  struct Case {
    PtyClientMessage m;
    std::optional<std::string> line;
  } cases[] = {
      {{.type = "input", .kind = terminal::ClientMessageKind::input, .data = "ls\r"}, "{\"bytes\":\"bHMN\",\"type\":\"terminal.input\"}\n"},
      {{.type = "input", .kind = terminal::ClientMessageKind::input, .data = ""}, std::nullopt},
      {{.type = "resize", .kind = terminal::ClientMessageKind::resize, .cols = 500, .rows = 200}, "{\"cols\":500,\"rows\":200,\"type\":\"terminal.resize\"}\n"},
      {{.type = "resize", .kind = terminal::ClientMessageKind::resize, .cols = 501, .rows = 24}, std::nullopt},
      {{.type = "resize", .kind = terminal::ClientMessageKind::resize, .cols = 80, .rows = 0}, std::nullopt},
      {{.type = "scroll", .kind = terminal::ClientMessageKind::scroll, .direction = "up", .lines = 1000}, "{\"direction\":\"up\",\"lines\":1000,\"type\":\"terminal.scroll\"}\n"},
      {{.type = "scroll", .kind = terminal::ClientMessageKind::scroll, .direction = "down", .lines = 1}, "{\"direction\":\"down\",\"lines\":1,\"type\":\"terminal.scroll\"}\n"},
      {{.type = "scroll", .kind = terminal::ClientMessageKind::scroll, .direction = "up", .lines = 0}, std::nullopt},
      {{.type = "scroll", .kind = terminal::ClientMessageKind::scroll, .direction = "up", .lines = 1001}, std::nullopt},
      {{.type = "scroll", .kind = terminal::ClientMessageKind::scroll, .direction = "left", .lines = 3}, std::nullopt},
      {{.type = "ack", .kind = terminal::ClientMessageKind::ack, .bytes = 5}, std::nullopt},
      {{.type = "select", .kind = terminal::ClientMessageKind::select, .pane = "p"}, std::nullopt},
  };
  // The whole string is compared, so member order and the closing newline are part of the check.
  for (const auto& c : cases) EXPECT_EQ(herdr_control_command(c.m), c.line) << c.m.type;
}

TEST(HerdrControlArgs, SessionPaneAndSize) {
  EXPECT_EQ(herdr_control_args("", "p1", 120, 32),
            (std::vector<std::string>{"terminal", "session", "control", "p1", "--takeover", "--cols", "120", "--rows",
                                      "32"}));
  EXPECT_EQ(herdr_control_args("s", "p", 80, 24)[0], "--session");
  // Each value goes through both size functions, with the results expected in cols and rows. "201"
  // tells the limits apart: it is kept as a column count, while rows falls back to 32. The last
  // value overflows int64_t and gets the defaults like any text that is no number.
  struct Case {
    const char* value;
    int64_t cols, rows;
  } cases[] = {{"500", 500, 32}, {"200", 200, 200}, {"201", 201, 32}, {"501", 120, 32}, {"0", 120, 32},
               {"x", 120, 32},   {"", 120, 32},     {"80.0", 120, 32}, {"-1", 120, 32}, {"99999999999999999999", 120, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(herdr_control_cols(c.value), c.cols) << c.value;
    EXPECT_EQ(herdr_control_rows(c.value), c.rows) << c.value;
  }
}

TEST(ValidHerdrPane, Table) {
  EXPECT_TRUE(valid_herdr_pane("w1:p.2_a-b"));
  // 128 characters is the longest name allowed; the first bad case has one more.
  EXPECT_TRUE(valid_herdr_pane(std::string(128, 'a')));
  for (std::string bad : {std::string(129, 'a'), std::string(""), std::string("a/b"), std::string("50%"),
                          std::string("a b"), std::string("a'b"), std::string("$(x)"), std::string("a\nb")})
    EXPECT_FALSE(valid_herdr_pane(bad)) << bad;
}

TEST(ParseHerdrControlLine, Table) {
  // bytes and error can both be set. In "aGVsbG8=!!!!" the first two groups give "hello" before
  // the text after the padding fails. "aGVsbG8gd2!" yields "hello " from two whole groups and
  // fails on the three characters left over, while "aGk" has no whole group and yields nothing.
  struct Case {
    std::string line;
    std::string bytes;
    bool closed;
    std::string reason;
    bool error;
  } cases[] = {
      {R"({"type":"terminal.frame","bytes":"aGk="})", "hi", false, "", false},
      {"  {\"type\":\"terminal.frame\",\"bytes\":\"aGk=\"}\r\n", "hi", false, "", false},
      {R"({"type":"terminal.closed","reason":"pane exited"})", "", true, "pane exited", false},
      {R"({"type":"terminal.closed"})", "", true, "", false},
      {R"({"type":"terminal.title","title":"x"})", "", false, "", false},
      {"not json", "", false, "", true},
      {"[1,2]", "", false, "", true},
      {R"({"type":"terminal.frame","bytes":5})", "", false, "", true},
      {R"({"type":"terminal.frame","bytes":"aGVsbG8=!!!!"})", "hello", false, "", true},
      {R"({"type":"terminal.frame","bytes":"aGVsbG8gd2!"})", "hello ", false, "", true},
      {R"({"type":"terminal.frame","bytes":"aGk"})", "", false, "", true},
      {"", "", false, "", false},
      {"   ", "", false, "", false},
  };
  for (const auto& c : cases) {
    auto got = parse_herdr_control_line(c.line);
    EXPECT_EQ(got.bytes, c.bytes) << c.line;
    EXPECT_EQ(got.closed, c.closed) << c.line;
    EXPECT_EQ(got.reason, c.reason) << c.line;
    // Only the presence of an error is compared, so its wording may change freely.
    EXPECT_EQ(!got.error.empty(), c.error) << c.line;
  }
}

TEST(Base64, RoundTripAndStrictness) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and so on pass through all
  // three kinds of tail: none, one byte and two bytes.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    auto d = base64_decode(base64_encode(all.substr(0, n)));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, all.substr(0, n));
  }
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // In order: two groups cut short, dropped bits that are not zero, text after padding, = in the
  // second place, and two strings with characters of the URL alphabet.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zg==Zg==", "Z===", "Zm9v_A==", "Zm9-"}) EXPECT_FALSE(base64_decode(bad).ok) << bad;
  // A line break between groups is skipped and does not end the text.
  EXPECT_EQ(base64_decode("Zm9v\nYmFy").bytes, "foobar");
}

}  // namespace
}  // namespace zorvi::bridge::herdr
