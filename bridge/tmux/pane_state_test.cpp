/*
 * Checks parse_tmux_pane_state against a known good line and against variations of it. The tests
 * start from the list in fields(), change it where needed, and join it with bars into the line to
 * parse. One test reads back the parsed members, one checks which changes make the line invalid,
 * and the last ties the format string to the field count the parser insists on.
 */
#include "pane_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvi::bridge::tmux {
namespace {

std::string join(const std::vector<std::string>& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) out += (i ? "|" : "") + f[i];
  return out;
}

// The eight numbers all differ, so two of them swapped in the parser would show. Among the flags
// only wrap, at index 18, is 0, so a shift by one around it shows as well.
std::vector<std::string> fields() {
  return {"%3", "@1", "$0", "80", "24", "1", "4", "5", "6", "7", "1", "bar", "1", "2",
          "20", "1", "1", "1", "0", "1", "1", "1", "1", "1", "1", "1"};
}

TEST(ParseTmuxPaneState, ReadsEveryFieldInOrder) {
  auto s = parse_tmux_pane_state(join(fields()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pane, "%3");
  EXPECT_EQ(s->window, "@1");
  EXPECT_EQ(s->session, "$0");
  EXPECT_EQ(s->width, 80);
  EXPECT_EQ(s->height, 24);
  EXPECT_TRUE(s->alternate);
  EXPECT_EQ(s->alt_saved_x, 4);
  EXPECT_EQ(s->alt_saved_y, 5);
  EXPECT_EQ(s->cursor_x, 6);
  EXPECT_EQ(s->cursor_y, 7);
  EXPECT_TRUE(s->cursor_visible);
  EXPECT_EQ(s->cursor_shape, "bar");
  EXPECT_TRUE(s->cursor_blinking);
  EXPECT_EQ(s->scroll_upper, 2);
  EXPECT_EQ(s->scroll_lower, 20);
  EXPECT_TRUE(s->keypad_cursor && s->keypad && s->insert);
  EXPECT_FALSE(s->wrap);
  EXPECT_TRUE(s->origin && s->mouse_standard && s->mouse_button && s->mouse_all && s->mouse_sgr && s->mouse_utf8 &&
              s->bracket_paste);
}

TEST(ParseTmuxPaneState, Table) {
  struct Case {
    const char* name;
    int field;           // -1: none changed
    const char* value;   // new value of `field`
    int add = 0;         // fields added (+) or removed (-) at the end
    bool valid;
  } cases[] = {
      {"as is", -1, "", 0, true},
      {"25 fields", -1, "", -1, false},
      {"27 fields", -1, "", 1, false},
      {"first field without %", 0, "3", 0, false},
      {"empty first field", 0, "", 0, false},
      {"width 0", 3, "0", 0, false},
      {"height not a number", 4, "x", 0, false},
      {"negative width", 3, "-5", 0, false},
      {"tmux 3.3 unset saved position", 6, "4294967295", 0, true},
      {"beyond 64 bits reads as 0", 7, "99999999999999999999999", 0, true},
      {"flag 2 is not set", 5, "2", 0, true},
  };
  for (const auto& c : cases) {
    auto f = fields();
    if (c.field >= 0) f[std::size_t(c.field)] = c.value;
    // Only the sign of `add` counts: one field goes or comes, whatever its size.
    if (c.add < 0) f.pop_back();
    if (c.add > 0) f.push_back("0");
    EXPECT_EQ(parse_tmux_pane_state(join(f)).has_value(), c.valid) << c.name;
  }
  // The table only asks whether a line parses; the values behind its odd but valid rows are
  // checked here.
  auto f = fields();
  f[6] = "4294967295";
  f[7] = "99999999999999999999999";
  f[5] = "2";
  auto s = parse_tmux_pane_state(join(f));
  ASSERT_TRUE(s);
  // This is 2^32 - 1, which a signed 32-bit member could not hold.
  EXPECT_EQ(s->alt_saved_x, 4294967295);
  EXPECT_EQ(s->alt_saved_y, 0);
  EXPECT_FALSE(s->alternate);
}

TEST(ParseTmuxPaneState, FormatAsksForTwentySixFields) {
  std::string_view fmt = kTmuxPaneStateFormat;
  // 25 bars separate 26 fields, the exact number the parser requires.
  EXPECT_EQ(std::count(fmt.begin(), fmt.end(), '|'), 25);
  EXPECT_TRUE(fmt.starts_with("#{pane_id}|#{window_id}|#{session_id}|#{pane_width}|"));
  EXPECT_TRUE(fmt.ends_with("|#{mouse_utf8_flag}|#{bracket_paste_flag}"));
}

}  // namespace
}  // namespace zorvi::bridge::tmux
