/*
 * Checks the bytes that repaint a pane, comparing exact escape sequences. The snapshot, split and
 * carry functions are tested on their own first, mostly as tables of small changes to the state
 * from plain_state(). The last test then chains those three over a longer capture and uses the
 * result as the reference for TmuxRepaintWriter, which does the same work line by line. A change
 * to the order in which sequences are written therefore has to be made here too.
 */
#include "repaint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sgr_carry.hpp"

namespace zorvi::bridge::tmux {
namespace {

using Lines = std::vector<std::string>;
// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1bc" would be read as one escape, not as ESC and the letter c.
const std::string E = "\x1b";

// A state that needs as few sequences as possible: the scroll region covers all 24 rows and
// wrapping is on, so neither is written. What remains is the style (a steady block is 2) and the
// cursor, whose zero-based column 4 and row 2 become "[3;5H".
TmuxPaneState plain_state() {
  TmuxPaneState s;
  s.pane = "%1";
  s.window = "@1";
  s.session = "$0";
  s.width = 80;
  s.height = 24;
  s.cursor_x = 4;
  s.cursor_y = 2;
  s.cursor_shape = "block";
  s.wrap = true;
  s.cursor_visible = true;
  s.scroll_lower = 23;
  return s;
}

TEST(TmuxPaneSnapshot, MainScreenOnly) {
  // The line break goes between lines and not after the last one, since a break at the bottom of a
  // full screen would scroll it by a row. Each line is reset before its break.
  auto got = tmux_pane_snapshot({"line 1", "line 2", "line 3"}, {}, plain_state());
  EXPECT_EQ(got, E + "c" + "line 1" + E + "[0m\r\nline 2" + E + "[0m\r\nline 3" + E + "[0m" + E + "[2 q" + E +
                     "[3;5H");
}

TEST(TmuxPaneSnapshot, ModesScrollRegionAndCursor) {
  struct Case {
    const char* name;
    void (*change)(TmuxPaneState&);
    std::string tail;  // what follows the screen
  } cases[] = {
      {"region 0..23 of 24 rows", [](TmuxPaneState& s) { s.scroll_lower = 23; }, E + "[2 q" + E + "[3;5H"},
      {"region 0..0 means none", [](TmuxPaneState& s) { s.scroll_lower = 0; }, E + "[2 q" + E + "[3;5H"},
      {"region 2..23", [](TmuxPaneState& s) { s.scroll_upper = 2; }, E + "[3;24r" + E + "[2 q" + E + "[3;5H"},
      {"region 0..9", [](TmuxPaneState& s) { s.scroll_lower = 9; }, E + "[1;10r" + E + "[2 q" + E + "[3;5H"},
      {"every mode in order",
       [](TmuxPaneState& s) {
         // The mouse sequences come out in the order of the code, not of their numbers: 1006 is
         // written before 1005.
         s.keypad_cursor = s.keypad = s.insert = true;
         s.wrap = false;
         s.mouse_standard = s.mouse_button = s.mouse_all = s.mouse_sgr = s.mouse_utf8 = s.bracket_paste = true;
       },
       E + "[?1h" + E + "=" + E + "[4h" + E + "[?7l" + E + "[?1000h" + E + "[?1002h" + E + "[?1003h" + E +
           "[?1006h" + E + "[?1005h" + E + "[?2004h" + E + "[2 q" + E + "[3;5H"},
      {"blinking bar, hidden cursor",
       [](TmuxPaneState& s) {
         // A blinking bar is style 5, a steady one 6. Hiding the cursor is the last thing written.
         s.cursor_shape = "bar";
         s.cursor_blinking = true;
         s.cursor_visible = false;
       },
       E + "[5 q" + E + "[3;5H" + E + "[?25l"},
      {"default shape writes no style", [](TmuxPaneState& s) { s.cursor_shape = "default"; }, E + "[3;5H"},
      {"origin mode is set before the cursor, rows count from the region",
       [](TmuxPaneState& s) {
         // With origin mode on, rows count from the region's top: pane row 2 less the region's
         // first row 1 is 1, sent as 2. Setting the mode also moves the cursor home, so the
         // position has to follow it.
         s.scroll_upper = 1;
         s.origin = true;
       },
       E + "[2;24r" + E + "[2 q" + E + "[?6h" + E + "[2;5H"},
      {"positions off the pane are clamped",
       [](TmuxPaneState& s) {
         // The column is clamped to 79 and the row to 0, sent as 80 and 1. A column of exactly 80
         // would instead mean a pending wrap.
         s.cursor_x = 4294967295;
         s.cursor_y = -3;
       },
       E + "[2 q" + E + "[1;80H"},
  };
  for (const auto& c : cases) {
    auto s = plain_state();
    c.change(s);
    EXPECT_EQ(tmux_pane_snapshot({"x"}, {}, s), E + "c" + "x" + E + "[0m" + c.tail) << c.name;
  }
}

// A pending wrap is wrapping on with cursor_x equal to the width. Moving the cursor cannot
// recreate it, so the last cell is painted again. The wide character covers columns 4 and 5, so
// its repaint starts at 4, sent as 5. That case and the combining mark need the C.UTF-8 locale:
// without it cell_width counts one column for every character outside ASCII.
TEST(TmuxPaneSnapshot, PendingWrapIsReproduced) {
  // A 6-column pane of 2 rows whose cursor sits past the last column of row 2.
  struct Case {
    const char* name;
    Lines screen;
    bool wrap;
    std::string tail;  // after the cursor style
  } cases[] = {
      {"plain last cell painted again", {"top", "abcdef"}, true, E + "[2;6H" + E + "[0mf" + E + "[0m"},
      {"the last cell keeps its colours", {"top", "abcd" + E + "[1;31mef"}, true,
       E + "[2;6H" + E + "[0m" + E + "[1;31mf" + E + "[0m"},
      {"a wide character over the last two columns", {"top", "abcd\u6f22"}, true,
       E + "[2;5H" + E + "[0m\u6f22" + E + "[0m"},
      {"combining mark stays with its cell", {"top", "abcdee\u0301"}, true, E + "[2;6H" + E + "[0me\u0301" + E + "[0m"},
      {"a short line: the last cell is blank", {"top", "ab"}, true, E + "[2;6H" + E + "[0m " + E + "[0m"},
      {"history above the screen is skipped", {"old", "top", "abcdef"}, true, E + "[2;6H" + E + "[0mf" + E + "[0m"},
      {"no wrapping: the cursor stays on the last column", {"top", "abcdef"}, false, E + "[?7l" + E + "[2 q" + E + "[2;6H"},
  };
  for (const auto& c : cases) {
    auto s = plain_state();
    s.width = 6;
    s.height = 2;
    s.scroll_lower = 1;
    s.cursor_x = 6;
    s.cursor_y = 1;
    s.wrap = c.wrap;
    auto got = tmux_pane_snapshot(c.screen, {}, s);
    // With wrapping on, the style comes directly before the case's tail. With it off, the tail
    // spells out the style itself, because the sequence that turns wrapping off precedes it.
    std::string tail = c.wrap ? E + "[2 q" + c.tail : c.tail;
    // Without this check the unsigned subtraction below would wrap around on output that is too
    // short.
    ASSERT_GE(got.size(), tail.size()) << c.name;
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << c.name;
  }
}

TEST(TmuxPaneSnapshot, AlternateScreen) {
  auto s = plain_state();
  s.alternate = true;
  s.height = 2;
  s.scroll_lower = 1;
  s.alt_saved_x = 7;
  s.alt_saved_y = 1;
  // Three captured rows for a height of 2, so "old" is dropped. The saved position is sent before
  // the switch to the alternate screen because 1049 saves the cursor as it switches. The cursor's
  // row 2 lies below this shorter pane and is clamped to row 1, sent as 2.
  auto got = tmux_pane_snapshot({"m"}, {"old", "a1", "a2"}, s);
  EXPECT_EQ(got, E + "c" + "m" + E + "[0m" + E + "[2;8H" + E + "[?1049h" + E + "[1;1Ha1" + E + "[0m" + E +
                     "[2;1Ha2" + E + "[0m" + E + "[2 q" + E + "[2;5H");
  // tmux 3.3's unset saved position never becomes a giant number.
  s.alt_saved_x = s.alt_saved_y = 4294967295;
  EXPECT_NE(tmux_pane_snapshot({"m"}, {"a"}, s).find(E + "[2;80H" + E + "[?1049h"), std::string::npos);
}

// In the alternate screen the last `height` plain lines are that screen and the ones before them
// are history. With height 2, h1 and h2 stay as history, and the last two aside lines follow them
// as the main screen, which drops "x".
TEST(TmuxSplitCaptures, Table) {
  struct Case {
    const char* name;
    bool alternate;
    int64_t height;
    Lines plain, aside, main, alt;
  } cases[] = {
      {"main screen", false, 2, {"h1", "s1", "s2"}, {"ignored"}, {"h1", "s1", "s2"}, {}},
      {"alternate with history", true, 2, {"h1", "h2", "a1", "a2"}, {"x", "m1", "m2"}, {"h1", "h2", "m1", "m2"},
       {"a1", "a2"}},
      {"aside shorter than the pane", true, 3, {"a1", "a2", "a3"}, {"m1"}, {"m1"}, {"a1", "a2", "a3"}},
      {"plain shorter than the pane", true, 5, {"a1"}, {"m1", "m2"}, {"m1", "m2"}, {"a1"}},
      {"empty lines are kept", false, 3, {"", "x", ""}, {}, {"", "x", ""}, {}},
  };
  for (const auto& c : cases) {
    auto s = plain_state();
    s.alternate = c.alternate;
    s.height = c.height;
    auto got = tmux_split_captures(c.plain, c.aside, s);
    EXPECT_EQ(got.main_screen, c.main) << c.name;
    EXPECT_EQ(got.alternate_screen, c.alt) << c.name;
  }
}

// Each output line is its input with the attributes in force at its start put in front, even when
// the line is empty or changes them at once. Codes that are switched off vanish from the prefix:
// 22 removes 1 and 2, 24 removes 4, and 3;7 is left. A 0 that is an argument of 38 or 48 is part
// of a colour and resets nothing.
TEST(CarryAttributes, ColoursRunAcrossLines) {
  struct Case {
    const char* name;
    Lines in, out;
  } cases[] = {
      {"colour carried over an empty line",
       {E + "[31mred", "still red", "", E + "[39mx"},
       {E + "[31mred", E + "[31mstill red", E + "[31m", E + "[31m" + E + "[39mx"}},
      {"reset in the middle of a sequence",
       {E + "[1;31ma" + E + "[0;42mb", "c"},
       {E + "[1;31ma" + E + "[0;42mb", E + "[42mc"}},
      {"256 and true colour arguments are not resets",
       {E + "[38;5;0;48;2;0;0;0mx", "y"},
       {E + "[38;5;0;48;2;0;0;0mx", E + "[38;5;0;48;2;0;0;0my"}},
      {"attributes switched off one by one",
       {E + "[1;2;3;4;7mx" + E + "[22;24m", "y"},
       {E + "[1;2;3;4;7mx" + E + "[22;24m", E + "[3;7my"}},
      {"colon forms", {E + "[4:3;38:2::1:2:3mx", "y"}, {E + "[4:3;38:2::1:2:3mx", E + "[4:3;38:2::1:2:3my"}},
      {"other sequences are not renditions", {E + "[2Jx" + E + "]0;t\x07", "y"}, {E + "[2Jx" + E + "]0;t\x07", "y"}},
      {"bare reset", {E + "[7mx" + E + "[m", "y"}, {E + "[7mx" + E + "[m", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(carry_attributes(c.in), c.out) << c.name;
}

TEST(TmuxPaneRepaint, KeepsAColourThatRunsAcrossLines) {
  auto s = plain_state();
  s.cursor_shape = "default";
  auto got = tmux_pane_repaint({E + "[44mblue", "still blue"}, {}, s);
  // The blue has to be set again on the second line because every painted line ends in a reset.
  EXPECT_EQ(got, E + "c" + E + "[44mblue" + E + "[0m\r\n" + E + "[44mstill blue" + E + "[0m" + E + "[3;5H");
}

TEST(TmuxPaneRepaint, AlternateScreenLinesGetTheStateOfTheirOwnCapture) {
  auto s = plain_state();
  s.cursor_shape = "";
  s.alternate = true;
  s.height = 1;
  s.scroll_lower = 0;
  // Plain capture: history line sets green, which runs into the alternate
  // line; the aside capture's red runs into its last (kept) line.
  auto got = tmux_pane_repaint({E + "[32mh", "alt"}, {E + "[31mm0", "m1"}, s);
  // With height 1 the line m0 is dropped, yet its red still reaches m1: attributes are tracked
  // over all lines, including those that are not kept.
  EXPECT_NE(got.find(E + "[31mm1"), std::string::npos);
  EXPECT_NE(got.find(E + "[1;1H" + E + "[32malt"), std::string::npos);
}

TEST(TmuxRepaintWriter, PiecesMakeTheSameRepaintAsTheWholeCaptures) {
  // Colours that start on one line and run on, a wide character on the last column.
  Lines plain, aside;
  // Forty rows for a height of 5, so most lines pass through as history or are dropped. In the
  // pending wrap cases the cursor is on row 38, whose last cell is the 8 in the colour set on row
  // 35. The kept aside rows begin with the background set on row 27, a row that is not kept.
  for (int i = 0; i < 40; ++i) {
    std::string line = "row " + std::to_string(i) + (i % 7 == 0 ? E + "[38;2;1;2;" + std::to_string(i) + "m" : "");
    plain.push_back(line + (i % 5 == 0 ? "abcd\u6f22" : "abcdef"));
    aside.push_back("saved " + std::to_string(i) + (i % 9 == 0 ? E + "[4" + std::to_string(i % 8) + "m" : ""));
  }
  struct Case {
    const char* name;
    bool alternate;
    int64_t cursor_x;
  } cases[] = {
      {"main screen", false, 3},
      {"main screen, pending wrap", false, 6},
      {"alternate screen", true, 3},
      {"alternate screen, pending wrap", true, 6},
  };
  for (const auto& c : cases) {
    auto s = plain_state();
    s.width = 6;
    s.height = 5;
    s.scroll_lower = 4;
    s.cursor_x = c.cursor_x;
    s.cursor_y = 3;
    s.alternate = c.alternate;
    // The reference holds the whole captures in memory and carries, splits and paints in separate
    // steps, so a difference points at the writer's own buffering of rows or pieces.
    auto split = tmux_split_captures(carry_attributes(plain), carry_attributes(aside), s);
    std::string whole = tmux_pane_snapshot(split.main_screen, split.alternate_screen, s);
    // Pieces of 1 or 7 bytes cut through escape sequences and characters, which is allowed, as
    // only the joined bytes count. With npos the buffer never fills, and finish() hands out
    // everything as one piece.
    for (std::size_t piece_size : {std::size_t(1), std::size_t(7), std::size_t(64), std::string::npos}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece_size));
      std::vector<std::string> pieces;
      TmuxRepaintWriter writer(s, piece_size, [&](std::string p) { pieces.push_back(std::move(p)); });
      for (const auto& l : plain) writer.plain_line(l);
      for (const auto& l : aside) writer.aside_line(l);
      writer.finish();
      std::string joined;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the last piece may be shorter than the piece size.
        if (i + 1 < pieces.size()) {
          EXPECT_EQ(pieces[i].size(), piece_size);
        }
        joined += pieces[i];
      }
      EXPECT_EQ(joined, whole);
    }
  }
}

}  // namespace
}  // namespace zorvi::bridge::tmux
