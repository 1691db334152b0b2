/*
 * Feeds literal control mode lines to a TmuxControlParser and compares the events it gives, then
 * checks unescape_tmux_output on its own. Most tests are tables whose rows each get a new parser,
 * because an open block is state that would swallow the lines of the next row. A parser sees its
 * lines strictly in order, and one call to feed gives at most one event.
 */
#include "control_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvi::bridge::tmux {
namespace {

using Kind = TmuxControlEvent::Kind;

// Feeds every line; returns the events in order.
std::vector<TmuxControlEvent> feed_all(TmuxControlParser& p, const std::vector<std::string>& lines) {
  std::vector<TmuxControlEvent> out;
  for (const auto& l : lines)
    if (auto ev = p.feed(l)) out.push_back(std::move(*ev));
  return out;
}

// A block counts as a reply only when the third number of its %begin has bit 0 set, so 1 and 3
// pass while 0 does not. It ends only at a line that repeats all three numbers: inside "170 15 1",
// the line "%end 170 16 1" is ordinary text.
TEST(TmuxControlParser, ReplyBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int replies;
    bool failed;
    // Compared only when a reply is expected, so rows with no replies leave it empty.
    std::vector<std::string> reply_lines;
  } cases[] = {
      {"own block", {"%begin 170 15 1", "a", "b", "%end 170 15 1"}, 1, false, {"a", "b"}},
      {"failed", {"%begin 170 15 1", "can't find pane: %9", "%error 170 15 1"}, 1, true, {"can't find pane: %9"}},
      {"not ours", {"%begin 170 15 0", "a", "%end 170 15 0"}, 0, false, {}},
      {"flags 3 has bit 0", {"%begin 1 2 3", "%end 1 2 3"}, 1, false, {}},
      {"flags not a number", {"%begin 1 2 x", "%end 1 2 x"}, 0, false, {}},
      {"lines that look like protocol are collected",
       {"%begin 170 15 1", "%output %1 x", "%end 170 16 1", "%error 170 1 1", "%end 170 15", "%end 170 15 1"},
       1,
       false,
       {"%output %1 x", "%end 170 16 1", "%error 170 1 1", "%end 170 15"}},
      {"empty lines are kept", {"%begin 1 1 1", "", "x", "", "%end 1 1 1"}, 1, false, {"", "x", ""}},
      {"begin with two fields is ignored", {"%begin 1 2", "%output %1 a"}, 0, false, {}},
      {"end without a block gives nothing", {"%end 1 1 1"}, 0, false, {}},
  };
  for (const auto& c : cases) {
    TmuxControlParser p;
    auto events = feed_all(p, c.lines);
    // Only replies are counted, because a row may give other events too, such as the %output line
    // that follows a %begin with too few fields.
    std::vector<TmuxControlEvent> replies;
    for (auto& e : events)
      if (e.kind == Kind::reply) replies.push_back(e);
    // The fatal check has to come first: with no reply at all, replies[0] below would read past
    // the end.
    ASSERT_EQ(int(replies.size()), c.replies) << c.name;
    if (c.replies) {
      EXPECT_EQ(replies[0].failed, c.failed) << c.name;
      EXPECT_EQ(replies[0].lines, c.reply_lines) << c.name;
    }
  }
}

// One parser goes through three blocks in a row. The first has flags 0 and gives no event, yet it
// must still close, or the %output line after it would be taken as block text.
TEST(TmuxControlParser, BlocksCloseBeforeTheNextOpens) {
  TmuxControlParser p;
  auto events = feed_all(p, {"%begin 9 1 0", "%end 9 1 0", "%output %1 hi", "%begin 9 2 1", "x", "%error 9 2 1",
                              "%begin 9 3 1", "y", "%end 9 3 1"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::output);
  EXPECT_TRUE(events[1].failed);
  // Only "y" may be here: the "x" of the failed block before it must not carry over.
  EXPECT_EQ(events[2].lines, std::vector<std::string>{"y"});
  EXPECT_FALSE(events[2].failed);
  EXPECT_FALSE(p.in_block());
}

TEST(TmuxControlParser, Notifications) {
  struct Case {
    const char* line;
    // When false, the line must give no event, and the kind and texts of the row are never looked
    // at.
    bool event;
    Kind kind;
    // For output these are the pane and the unescaped data, for layout the window and the visible
    // layout. The other kinds use only the first.
    std::string a, b;  // the kind's main fields
  } cases[] = {
      {"%output %7 a\\033[1mb\\134", true, Kind::output, "%7", "a\x1b[1mb\\"},
      {"%output %7", true, Kind::output, "%7", ""},
      {"%output %7 two  spaces ", true, Kind::output, "%7", "two  spaces "},
      {"%window-close @2", true, Kind::window_close, "@2", ""},
      {"%unlinked-window-close  @3 ", true, Kind::window_close, "@3", ""},
      {"%layout-change @4 b25f,80x24,0,0,3 b25f,80x24,0,0,3 *", true, Kind::layout, "@4", "b25f,80x24,0,0,3"},
      {"%layout-change @4 b25f,80x24,0,0,3", false, Kind::layout, "", ""},
      {"%session-changed $1 work name", true, Kind::session, "$1", ""},
      {"%exit", true, Kind::exit, "", ""},
      {"%exit  server exited ", true, Kind::exit, "server exited", ""},
      {"%sessions-changed", false, Kind::exit, "", ""},
      {"%window-add @5", false, Kind::exit, "", ""},
      {"plain text", false, Kind::exit, "", ""},
      {"", false, Kind::exit, "", ""},
  };
  for (const auto& c : cases) {
    TmuxControlParser p;
    auto ev = p.feed(c.line);
    ASSERT_EQ(ev.has_value(), c.event) << c.line;
    // The absence was already matched against the table, and there is nothing further to read.
    if (!ev) continue;
    EXPECT_EQ(ev->kind, c.kind) << c.line;
    switch (c.kind) {
      case Kind::output:
        EXPECT_EQ(ev->pane, c.a) << c.line;
        EXPECT_EQ(ev->data, c.b) << c.line;
        break;
      case Kind::window_close: EXPECT_EQ(ev->window, c.a) << c.line; break;
      case Kind::layout:
        EXPECT_EQ(ev->window, c.a) << c.line;
        EXPECT_EQ(ev->layout, c.b) << c.line;
        break;
      case Kind::session: EXPECT_EQ(ev->session, c.a) << c.line; break;
      case Kind::exit: EXPECT_EQ(ev->reason, c.a) << c.line; break;
      // A single line outside a block cannot complete a reply, so no row expects these kinds.
      case Kind::reply:
      case Kind::reply_line: break;
    }
  }
}

TEST(TmuxControlParser, StreamedReplyLinesComeOneByOneAndOnlyForOwnCommands) {
  TmuxControlParser p;
  p.stream_reply_lines(true);
  std::vector<std::string> got;
  auto feed = [&](std::string_view line) {
    auto ev = p.feed(line);
    if (!ev) return;
    // The prefix keeps an empty reply line visible in the record, as "line " with nothing after
    // it.
    if (ev->kind == Kind::reply_line) got.push_back("line " + std::string(ev->line));
    if (ev->kind == Kind::reply) got.push_back(std::string(ev->failed ? "error" : "end") + " with " +
                                               std::to_string(ev->lines.size()));
  };
  for (auto line : {"%begin 1 10 0", "not ours", "%end 1 10 0", "%begin 1 11 1", "a", "", "%end 1 11 1",
                    "%begin 1 12 1", "no such pane", "%error 1 12 1"})
    feed(line);
  // The block with flags 0 leaves no trace. The error text of the failed block is streamed like
  // any other line, and only the end tells that it failed, which is why both ends carry 0 lines.
  EXPECT_EQ(got, (std::vector<std::string>{"line a", "line ", "end with 0", "line no such pane", "error with 0"}));
}

// The first layout field holds panes 0 and 1, the second only pane 1, which fills the window at
// 80x24. Swapping the two would make pane 0 look closed.
TEST(TmuxControlParser, LayoutKeepsTheFullLayoutForAZoomedWindow) {
  TmuxControlParser p;
  auto ev = p.feed("%layout-change @0 c195,80x24,0,0[80x12,0,0,0,80x11,0,13,1] b25e,80x24,0,0,1 *Z");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->full_layout, "c195,80x24,0,0[80x12,0,0,0,80x11,0,13,1]");
  EXPECT_EQ(ev->layout, "b25e,80x24,0,0,1");
}

// A backslash followed by exactly three octal digits becomes one byte, and all other text stays as
// it is. In the row with two backslashes before 033, the first is followed by no digit and stays,
// and the second starts the escape.
TEST(UnescapeTmuxOutput, Table) {
  struct Case {
    // std::string rather than a C string, so that an expected zero byte counts as one character.
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\\033[31m", "\x1b[31m"},
      {"\\015\\012", "\r\n"},
      {"\\134", "\\"},
      {"\\000", std::string(1, '\0')},
      {"\\777", std::string(1, char(0xff))},  // 511 mod 256
      {"\\400", std::string(1, '\0')},        // 256 mod 256
      {"a\\12", "a\\12"},                     // two digits at the end
      {"\\", "\\"},
      {"\\\\033", "\\\x1b"},
      {"\\08x", "\\08x"},  // 8 is not octal
      {"\\3", "\\3"},
      {"\xc3\xa9\\303\\251", "\xc3\xa9\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_tmux_output(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorvi::bridge::tmux
