/*
 * Checks tmux_layout_pane_size on whole layout strings and TmuxLayoutParser one step at a time. A
 * table pairs a layout and a pane number with the expected size, or nullopt when the pane is
 * absent or the text is malformed. Separate tests cover extreme nesting and how the parser's
 * position moves.
 */
#include "layout.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvi::bridge::tmux {
namespace {

TEST(TmuxLayoutPaneSize, Table) {
  const std::string nested = "a1b2,160x48,0,0{80x48,0,0,1,79x48,81,0[79x24,81,0,2,79x23,81,25,3]}";
  struct Case {
    std::string layout;
    int64_t pane;
    std::optional<PaneSize> size;
  } cases[] = {
      {nested, 3, PaneSize{79, 23}},
      {nested, 1, PaneSize{80, 48}},
      {nested, 2, PaneSize{79, 24}},
      {nested, 9, std::nullopt},
      {"b25f,80x24,0,0,3", 3, PaneSize{80, 24}},
      {"a1b2,80x24,0,0", 0, std::nullopt},           // no pane number
      {"80x24,0,0,3", 3, std::nullopt},              // the checksum is dropped with the first cell's width
      {"nocomma", 0, std::nullopt},
      {"x,80x24,0,0{80x12,0,0,1", 1, PaneSize{80, 12}},  // found before the missing bracket
      {"x,80x24,0,0{80x12,0,0,1", 2, std::nullopt},
      {"x,80x24,0,0{80x12,0,0,1]", 2, std::nullopt},   // wrong closing bracket
      {"x,80x24,0,0(80x12,0,0,1)", 1, std::nullopt},
      {"x,80x24,0,0{80x12,0,0,1,80x11,0,13,}", 2, std::nullopt},
      {"x,99999999999999999999x24,0,0,1", 1, std::nullopt},  // does not fit in 64 bits
      {"x,4294967295x24,0,0,1", 1, PaneSize{4294967295, 24}},
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tmux_layout_pane_size(c.layout, c.pane), c.size) << c.layout << " " << c.pane;
}

TEST(TmuxLayoutPaneSize, DeepNestingFailsWithoutExhaustingTheStack) {
  std::string deep = "x,";
  for (int i = 0; i < 200000; ++i) deep += "1x1,0,0{";
  deep += "1x1,0,0,1";
  // Pane 1 does sit at the bottom, and the table shows that a pane found before a missing bracket
  // still counts, so it is the depth that gives nullopt here.
  EXPECT_EQ(tmux_layout_pane_size(deep, 1), std::nullopt);
}

TEST(TmuxLayoutParser, Steps) {
  TmuxLayoutParser p("12x,", 0);
  EXPECT_EQ(p.num(), 12);
  // A failed eat must not move the position: the x is still there for the next call.
  EXPECT_FALSE(p.eat(','));
  EXPECT_TRUE(p.eat('x'));
  EXPECT_EQ(p.num(), std::nullopt);
  EXPECT_TRUE(p.eat(','));
}

}  // namespace
}  // namespace zorvi::bridge::tmux
