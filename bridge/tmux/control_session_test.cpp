// The conversation of one shown pane, with tmux's replies scripted.
#include "control_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pane_state.hpp"

namespace zorvi::bridge::tmux {
namespace {

using Kind = TmuxControlEvent::Kind;
using Lines = std::vector<std::string>;

// Builds the reply to the pane state command. Only the ids and the size differ between tests; the
// default height of 3 fits the three captured lines used below.
std::string state_line(const std::string& pane, const std::string& window, const std::string& session,
                       int w = 80, int h = 3) {
  return pane + "|" + window + "|" + session + "|" + std::to_string(w) + "|" + std::to_string(h) +
         "|0|4294967295|4294967295|2|1|1|block|0|0|" + std::to_string(h - 1) + "|0|0|0|1|0|0|0|0|0|0|0";
}

// Plays tmux for one session: sent holds the commands that went out and items everything handle
// gave back. Replies are not matched to commands by text, so a test must give them in the order
// the commands were sent.
struct Harness {
  Lines sent;
  std::vector<TmuxStreamItem> items;
  // The lambda keeps a pointer to this Harness, so the object must not be copied or moved after it
  // is made.
  TmuxControlSession session{[this](std::string line) { sent.push_back(std::move(line)); }};

  // Every event goes through here, so items misses nothing. The outcome is returned for tests that
  // look at stop and reason.
  TmuxControlSession::Outcome event(TmuxControlEvent ev) {
    auto out = session.handle(ev);
    items.insert(items.end(), out.items.begin(), out.items.end());
    return out;
  }
  void reply(Lines lines, bool failed = false) {
    TmuxControlEvent ev;
    ev.kind = Kind::reply;
    ev.lines = std::move(lines);
    ev.failed = failed;
    event(ev);
  }
  // A reply as a streaming parser gives it: its lines one by one, then its end.
  void reply_lines(const Lines& lines) {
    for (const auto& l : lines) {
      TmuxControlEvent ev;
      ev.kind = Kind::reply_line;
      ev.line = l;
      event(ev);
    }
  }
  void streamed_reply(const Lines& lines, bool failed = false) {
    reply_lines(lines);
    // The end of a streamed reply has no lines of its own, only the failed flag.
    reply({}, failed);
  }
  // Tells the session which tmux session it is attached to. Selecting a pane in that same session
  // then sends no switch-client.
  void attached(const std::string& s) {
    TmuxControlEvent ev;
    ev.kind = Kind::session;
    ev.session = s;
    event(ev);
  }
  void output(const std::string& pane, const std::string& data) {
    TmuxControlEvent ev;
    ev.kind = Kind::output;
    ev.pane = pane;
    ev.data = data;
    event(ev);
  }
  void layout(const std::string& window, const std::string& full, const std::string& visible) {
    TmuxControlEvent ev;
    ev.kind = Kind::layout;
    ev.window = window;
    ev.full_layout = full;
    ev.layout = visible;
    event(ev);
  }
  // Answers a whole selection of `pane` in `session` with a 3-line capture.
  void show(const std::string& pane, const std::string& window, const std::string& session) {
    // Four replies in sending order: the pane check, the state, the plain capture and the second
    // capture. It fits only when the pane is in the attached session, since a switch-client would
    // need a reply of its own after the first.
    session_reply(pane, session);
    reply({state_line(pane, window, session)});
    reply({"one", "", "three"});
    reply({});
  }
  void session_reply(const std::string& pane, const std::string& session) { reply({pane + "|" + session}); }
  std::string data() const {
    std::string out;
    for (const auto& i : items)
      if (!i.control) out += i.bytes;
    return out;
  }
};

TEST(TmuxControlSession, SelectionSendsOneCommandPerLineAndRepaints) {
  Harness h;
  h.session.set_client_size(80, 24);
  h.attached("$0");
  h.session.select_pane("%1");
  // Nothing else may go out before the pane check is answered, because the later commands use the
  // id from its reply.
  ASSERT_EQ(h.sent, Lines{"display -p -t '%1' '#{pane_id}|#{session_id}'"});
  h.session_reply("%1", "$0");
  ASSERT_EQ(h.sent.size(), 4u);  // same session: no switch-client
  EXPECT_EQ(h.sent[1], "display -p -t '%1' '" + std::string(kTmuxPaneStateFormat) + "'");
  EXPECT_EQ(h.sent[2], "capture-pane -p -e -t '%1' -S -2000");
  EXPECT_EQ(h.sent[3], "capture-pane -p -e -a -q -t '%1' -S -2000");
  // Looks for tmux's command separator, as two commands on one line could break the pairing of
  // replies.
  for (const auto& l : h.sent) EXPECT_EQ(l.find(" ; "), std::string::npos) << l;
  h.reply({state_line("%1", "@2", "$0")});
  h.reply({"one", "", "three"});
  EXPECT_EQ(h.items.size(), 1u) << "the size goes first; a small repaint waits for its end";
  h.reply({});
  ASSERT_EQ(h.items.size(), 2u);
  EXPECT_EQ(h.items[0], (TmuxStreamItem{true, R"({"cols":80,"rows":3,"type":"size"})"}));
  // A reset comes first, then the three lines, each closed by an attribute reset, then the
  // cursor's shape and place. The state line has the cursor at column 2, row 1 counted from 0,
  // which becomes row 2, column 3 in the terminal's count from 1.
  EXPECT_EQ(h.items[1].bytes,
            "\x1b" "cone\x1b[0m\r\n\x1b[0m\r\nthree\x1b[0m\x1b[2 q\x1b[2;3H");  // the empty line is kept
  EXPECT_EQ((Lines{h.sent.begin() + 4, h.sent.end()}),
            (Lines{"refresh-client -C '80x24'", "refresh-client -C '@2:80x24'"}));
  EXPECT_EQ(h.session.live_pane(), "%1");
  // The two refresh-client commands have gone out but were not answered here.
  EXPECT_EQ(h.session.pending_replies(), 2u);
}

// tmux skips the rest of a ";"-joined line after a failing command and writes
// no reply for the skipped ones; with one command per line a failure only
// fails its own reply, and every later reply still reaches its own handler.
TEST(TmuxControlSession, AFailingCommandInTheMiddleKeepsThePairing) {
  Harness h;
  h.attached("$0");
  h.session.select_pane("%1");
  // The pane is in another session than the attached one, so a switch-client goes out ahead of the
  // state command and takes the next reply.
  h.session_reply("%1", "$5");
  ASSERT_EQ(h.sent[1], "switch-client -t '$5'");
  h.reply({"no current client"}, true);  // switch-client fails
  h.reply({state_line("%1", "@2", "$5")});
  h.reply({"can't capture"}, true);  // the plain capture fails
  // Had the failures shifted the pairing, this text would have reached the wrong handler.
  h.reply({"aside"});
  ASSERT_EQ(h.items.size(), 2u);
  EXPECT_EQ(h.items[0].bytes, R"({"cols":80,"rows":3,"type":"size"})");
  // The cursor shape follows the reset directly, so no captured line, and no error text, was
  // painted between them.
  EXPECT_EQ(h.items[1].bytes.rfind("\x1b" "c\x1b[2 q", 0), 0u) << "a failed capture paints nothing";
  // No client size was set, so the end of the selection sends no refresh-client that could still
  // be waiting.
  EXPECT_EQ(h.session.pending_replies(), 0u);
  // The next exchange is still paired: typing needs no reply handler.
  h.session.input("x");
  EXPECT_EQ(h.sent.back(), "send-keys -H -t '%1' 78");
}

TEST(TmuxControlSession, PaneThatDoesNotExist) {
  // In turn: both fields empty, no line at all, an id without the percent sign, and an empty id
  // next to a valid session.
  for (Lines reply : {Lines{"|"}, Lines{}, Lines{"1|$0"}, Lines{"|$0"}}) {
    Harness h;
    h.session.select_pane("nope;x");
    h.reply(reply);
    ASSERT_EQ(h.items.size(), 1u);
    EXPECT_EQ(h.items[0].bytes, "\x1b" "c\r\n\x1b[2mtmux: no pane nope;x\x1b[0m\r\n");
    // The chain ends at the check, so no state or capture command follows.
    EXPECT_EQ(h.sent.size(), 1u);
  }
  Harness failed;
  failed.session.select_pane("%9");
  // The text alone would pass as a valid pane. The failed flag must be enough to refuse it.
  failed.reply({"%9|$0"}, true);
  EXPECT_NE(failed.data().find("tmux: no pane %9"), std::string::npos);
}

TEST(TmuxControlSession, OutputOnlyFromTheShownPane) {
  Harness h;
  h.attached("$0");
  // Dropped, as no pane is selected yet.
  h.output("%1", "before");
  h.session.select_pane("%1");
  h.session_reply("%1", "$0");
  h.output("%1", "between");  // after the pane check, before the repaint
  h.reply({state_line("%1", "@2", "$0")});
  h.reply({"x"});
  h.reply({});
  // Leaves out the size and the repaint, so that only live output is compared.
  h.items.clear();
  h.output("%1", "mine");
  h.output("%2", "sibling");
  h.output("%1", "");
  EXPECT_EQ(h.data(), "mine");
  // The empty output must not become an empty message.
  EXPECT_EQ(h.items.size(), 1u);
}

TEST(TmuxControlSession, TwoQuickSelectsRepaintOnlyTheSecond) {
  Harness h;
  h.attached("$0");
  h.session.select_pane("%1");
  h.session.select_pane("%2");
  h.session_reply("%1", "$0");  // first chain: dropped at once
  // Just the two pane checks: the first chain saw the newer selection and sent nothing more.
  EXPECT_EQ(h.sent.size(), 2u);
  h.show("%2", "@3", "$0");
  // The first and the last reset are at the same place, so there was one repaint and not two.
  EXPECT_EQ(h.data().find("\x1b" "c"), h.data().rfind("\x1b" "c"));
  EXPECT_EQ(h.session.live_pane(), "%2");

  // Second select while the first chain's captures are still out.
  Harness late;
  late.attached("$0");
  late.session.select_pane("%1");
  late.session_reply("%1", "$0");
  // This check queues behind the first chain's three commands, so their replies still come first
  // and must be consumed without effect.
  late.session.select_pane("%2");
  late.reply({state_line("%1", "@2", "$0")});
  late.reply({"first"});
  late.reply({});
  // Not even a size message: the state handler of the old chain stops before it stores or sends
  // anything.
  EXPECT_TRUE(late.items.empty());
  late.show("%2", "@3", "$0");
  EXPECT_EQ(late.data().find("first"), std::string::npos);
  EXPECT_NE(late.data().find("three"), std::string::npos);
}

TEST(TmuxControlSession, LayoutChanges) {
  // Pane 1 is 80x12 and pane 2 is 80x11, one above the other.
  const std::string two = "c195,80x24,0,0[80x12,0,0,1,80x11,0,13,2]";
  struct Case {
    const char* name;
    std::string window, full, visible;
    // What the change must give, starting from pane 1 shown at 80x3 in window @2. A new size gives
    // one size message, an unchanged one nothing. With the sibling zoomed, pane 1 is missing from
    // the visible layout but present in the full one, so it stays open.
    std::vector<TmuxStreamItem> items;
  } cases[] = {
      {"resized by tmux", "@2", two, two, {{true, R"({"cols":80,"rows":12,"type":"size"})"}}},
      {"same size", "@2", "c,80x3,0,0,1", "c,80x3,0,0,1", {}},
      {"other window", "@9", "c,1x1,0,0,7", "c,1x1,0,0,7", {}},
      {"pane gone", "@2", "c,80x24,0,0,2", "c,80x24,0,0,2", {{false, std::string(kTmuxPaneClosedNotice)}}},
      {"sibling zoomed", "@2", two, "b25e,80x24,0,0,2", {}},
      {"this pane zoomed", "@2", two, "b25e,80x24,0,0,1", {{true, R"({"cols":80,"rows":24,"type":"size"})"}}},
      {"malformed", "@2", "junk", "junk", {{false, std::string(kTmuxPaneClosedNotice)}}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.attached("$0");
    h.session.select_pane("%1");
    h.show("%1", "@2", "$0");
    // The repaint and its size message are not part of the comparison.
    h.items.clear();
    h.layout(c.window, c.full, c.visible);
    EXPECT_EQ(h.items, c.items) << c.name;
  }
  // Two bytes for each line break, four for each escape sequence and 17 for the text: 2 + 4 + 17 +
  // 4 + 2.
  EXPECT_EQ(kTmuxPaneClosedNotice.size(), 29u);
}

TEST(TmuxControlSession, ClosedPaneStopsOutputAndStaysOpen) {
  Harness h;
  h.attached("$0");
  h.session.select_pane("%1");
  h.show("%1", "@2", "$0");
  h.items.clear();
  TmuxControlEvent close;
  close.kind = Kind::window_close;
  close.window = "@2";
  auto out = h.event(close);
  // A closed pane does not end the stream; only tmux's exit does, further down.
  EXPECT_FALSE(out.stop);
  // Must vanish, since closing cleared the selected pane.
  h.output("%1", "late");
  h.event(close);  // nothing shown any more: no second notice
  EXPECT_EQ(h.data(), kTmuxPaneClosedNotice);
  TmuxControlEvent exit;
  exit.kind = Kind::exit;
  exit.reason = "detached";
  out = h.event(exit);
  EXPECT_TRUE(out.stop);
  EXPECT_EQ(out.reason, "detached");
}

TEST(TmuxControlSession, InputAndResize) {
  Harness h;
  h.session.input("dropped before any selection");
  EXPECT_TRUE(h.sent.empty());
  // Each call breaks one limit: 501 is over the 500 columns and 0 is under the one row. The call
  // that succeeds uses both upper limits.
  EXPECT_FALSE(h.session.resize(501, 24));
  EXPECT_FALSE(h.session.resize(80, 0));
  EXPECT_TRUE(h.sent.empty());
  EXPECT_TRUE(h.session.resize(500, 200));
  EXPECT_EQ(h.sent, Lines{"refresh-client -C '500x200'"});
  // It must be answered before the selection, or the pane check's reply would go to the entry of
  // this command.
  h.reply({});  // refresh-client's own reply
  h.sent.clear();
  h.attached("$0");
  h.session.select_pane("%1");
  h.show("%1", "@2", "$0");
  // Also removes the two refresh-client lines that the completed selection sent for the size
  // 500x200.
  h.sent.clear();
  std::string bytes(1300, '\0');
  // Since 7 is odd, the values run through all 256 bytes before repeating, so quotes, line ends
  // and zero are all typed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  h.session.input(bytes);
  // 1300 bytes split into 512, 512 and 276.
  ASSERT_EQ(h.sent.size(), 3u);
  std::string decoded;
  for (const auto& line : h.sent) {
    ASSERT_EQ(line.rfind("send-keys -H -t '%1'", 0), 0u);
    std::string hex = line.substr(std::string("send-keys -H -t '%1'").size());
    // Each byte takes a space and two hex digits, so any remainder means a broken byte.
    ASSERT_EQ(hex.size() % 3, 0u);
    for (std::size_t i = 0; i < hex.size(); i += 3) {
      ASSERT_EQ(hex[i], ' ');
      decoded += char(std::stoi(hex.substr(i + 1, 2), nullptr, 16));
    }
  }
  EXPECT_EQ(decoded, bytes);
  // The command's head, up to the closing quote of the pane, is 20 characters long.
  EXPECT_EQ(h.sent[0].size() - 20, 512u * 3);
  EXPECT_EQ(h.sent[2].size() - 20, 276u * 3);
  EXPECT_NE(h.sent[0].find(" 00 07 0e"), std::string::npos);  // lowercase, two digits
  h.sent.clear();
  h.session.resize(100, 30);
  // With a live window the size goes out twice, once for the client and once for the window.
  // Before the selection there was just the first.
  EXPECT_EQ(h.sent, (Lines{"refresh-client -C '100x30'", "refresh-client -C '@2:100x30'"}));
}

TEST(TmuxControlSession, AStreamedCaptureGoesOutInPiecesAsItsLinesCome) {
  Lines capture;
  // Each line is 99 to 102 bytes long, so half of them come to about 150,000 bytes, more than two
  // pieces of 65536.
  for (int i = 0; i < 3000; ++i) capture.push_back("\x1b[38;2;9;9;9mline " + std::to_string(i) + std::string(80, 'x'));
  Harness whole;
  whole.attached("$0");
  whole.session.select_pane("%1");
  whole.session_reply("%1", "$0");
  whole.reply({state_line("%1", "@2", "$0")});
  whole.reply(capture);
  whole.reply({});

  Harness streamed;
  streamed.attached("$0");
  streamed.session.select_pane("%1");
  streamed.session_reply("%1", "$0");
  // The state command has no line handler. Its streamed line is collected and given whole to the
  // reply handler at the end.
  streamed.streamed_reply({state_line("%1", "@2", "$0")});
  std::size_t before = streamed.items.size();
  // No end is given yet, so whatever arrives now was sent while the capture was still running.
  streamed.reply_lines(Lines(capture.begin(), capture.begin() + 1500));
  EXPECT_GT(streamed.items.size(), before + 1) << "pieces go out before the capture has ended";
  streamed.streamed_reply(Lines(capture.begin() + 1500, capture.end()));
  streamed.streamed_reply({});
  for (const auto& item : streamed.items) EXPECT_LE(item.bytes.size(), 65536u);
  // The whole run gets the same lines inside one reply, so both ways through the handlers must
  // meet in the same output.
  EXPECT_TRUE(streamed.data() == whole.data()) << "the same bytes as the whole capture gave";
  EXPECT_EQ(streamed.session.live_pane(), "%1");
}

TEST(TmuxControlSession, AFailedStreamedCapturePaintsNoErrorText) {
  Harness h;
  h.attached("$0");
  h.session.select_pane("%1");
  h.session_reply("%1", "$0");
  h.streamed_reply({state_line("%1", "@2", "$0")});
  // The error arrives as an ordinary line before anything says that the capture failed. It stays
  // held back and is dropped at the failed end.
  h.streamed_reply({"can't find pane: %1"}, true);
  h.streamed_reply({});
  EXPECT_EQ(h.data().find("can't find"), std::string::npos);
  // The repaint itself still goes out and starts with its reset.
  EXPECT_EQ(h.data().rfind("\x1b" "c", 0), 0u);
}

TEST(ValidTmuxPane, Table) {
  struct Case {
    // The row that starts from 512 zero bytes replaces all of them with 256 letters, so it is a
    // plain name at the upper limit.
    std::string pane;
    bool ok;
  } cases[] = {
      {"%1", true},
      {"work:1.2", true},
      {"a;b $(x) `y` \"z\"", true},
      {std::string(256, 'p'), true},
      {std::string(257, 'p'), false},
      {std::string(256 * 2, '\0').replace(0, 512, 256, 'x'), true},
      {"", false},
      {"it's", false},
      {"a\nb", false},
      {"a\x7f", false},
      {"tab\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_tmux_pane(c.pane), c.ok) << c.pane;
  std::string wide;
  for (int i = 0; i < 256; ++i) wide += "\xc3\xa9";  // 256 characters, 512 bytes
  EXPECT_TRUE(valid_tmux_pane(wide));
  // One more two-byte character makes 257, so the limit holds for characters at both ends of the
  // byte range.
  EXPECT_FALSE(valid_tmux_pane(wide + "\xc3\xa9"));
}

}  // namespace
}  // namespace zorvi::bridge::tmux
