/*
 * Compares format_line's output with whole expected lines, holding the time and message fixed
 * while level and fields vary from case to case.
 */
#include "zorvi/common/log_line.hpp"

#include <gtest/gtest.h>

using namespace zorvi::common::log;

// Setting TZ and then calling tzset pins local time to UTC, so the expected timestamps do not
// depend on the machine's zone.
TEST(LogLine, FormatsLevelMessageAndQuotedValues) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto when = std::chrono::system_clock::from_time_t(1781647176);  // 2026-06-16 21:59:36 UTC
  struct Case {
    Level level;
    std::initializer_list<Field> fields;
    std::string want;
  };
  // Quotes are expected around an empty value and around one with a space, quote, equals sign,
  // control character or invalid UTF-8; valid non-ASCII text stays bare.
  const Case cases[] = {
      {Level::info, {}, "2026/06/16 21:59:36 INFO gateway pty: client attached"},
      {Level::info, {{"mux", "tmux"}, {"pid", 42}}, "2026/06/16 21:59:36 INFO gateway pty: client attached mux=tmux pid=42"},
      {Level::warn, {{"err", "no such host"}}, "2026/06/16 21:59:36 WARN gateway pty: client attached err=\"no such host\""},
      {Level::warn, {{"k", ""}, {"q", "a\"b\n"}, {"eq", "x=y"}},
       "2026/06/16 21:59:36 WARN gateway pty: client attached k=\"\" q=\"a\\\"b\\n\" eq=\"x=y\""},
      // Request values with C1 controls or invalid UTF-8 never reach the log raw.
      {Level::info, {{"muxSession", "a\xc2\x9b""31mb"}, {"host", "x\xff\xc3"}, {"pane", "caf\xc3\xa9"}},
       "2026/06/16 21:59:36 INFO gateway pty: client attached muxSession=\"a\\u009b31mb\" host=\"x\\xff\\xc3\" "
       "pane=caf\xc3\xa9"},
      {Level::info, {{"esc", "\x1b[2J"}}, "2026/06/16 21:59:36 INFO gateway pty: client attached esc=\"\\x1b[2J\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(when, c.level, "gateway pty: client attached", c.fields), c.want);
  }
}
