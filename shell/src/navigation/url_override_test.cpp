/*
 * Pins down which source wins when several give a desktop URL, and which values are dropped
 * silently or with a warning. Each row passes its own arguments and variable value to the
 * resolver, so the real environment plays no part. A second test checks how the warning quotes the
 * rejected value.
 */
#include <gtest/gtest.h>

#include "navigation/url_override.hpp"

namespace zorvi::shell {
namespace {

TEST(DesktopUrlOverride, PicksArgumentsThenEnvironment) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    std::optional<std::string> url;
    bool warns;
  };
  // The byte 0xff never occurs in valid UTF-8, so this argument is passed over despite its prefix.
  const std::string bad_utf8 = "--url=\xff";
  const Case cases[] = {
      {{"zorvi-desktop"}, nullptr, std::nullopt, false},
      {{"zorvi-desktop", "--url=http://a/", "--url", "http://b/"}, nullptr, "http://a/", false},
      {{"zorvi-desktop", "--url", "http://b/", "--url=http://a/"}, nullptr, "http://a/", false},  // "=" form wins
      {{"zorvi-desktop", "--url", "http://b/"}, "http://env/", "http://b/", false},
      {{"zorvi-desktop", "--url"}, "http://env/", "http://env/", false},  // last argument: variable used
      {{"zorvi-desktop", "--url="}, "http://env/", std::nullopt, true},  // empty value, no fallback
      {{"zorvi-desktop", "--url", "--url=x"}, nullptr, std::nullopt, true},  // "x" is not absolute
      {{"zorvi-desktop", "--url", "--other"}, nullptr, std::nullopt, true},  // next argument, whatever it is
      {{"zorvi-desktop", "--URL=http://a/"}, nullptr, std::nullopt, false},
      {{"zorvi-desktop", bad_utf8}, "http://env/", "http://env/", false},
      {{"zorvi-desktop", "--url", "\xff"}, "http://env/", "http://env/", false},
      {{"zorvi-desktop"}, "", std::nullopt, true},  // an empty variable is a value
      {{"zorvi-desktop"}, "\xff", std::nullopt, false},
      {{"--url=http://self/"}, nullptr, "http://self/", false},  // the program's path is searched too
  };
  for (const auto& c : cases) {
    auto result = resolve_desktop_url_override(c.args, c.env);
    // Each row needs at least one argument, since back() on an empty vector is undefined.
    std::string where = c.args.back() + " env=" + (c.env ? c.env : "(unset)");
    EXPECT_EQ(result.url, c.url) << where;
    EXPECT_EQ(result.warning.has_value(), c.warns) << where;
  }
}

TEST(DesktopUrlOverride, WarningQuotesTheValue) {
  // The space makes the value invalid. In the warning both quotes, the backslash and the newline
  // appear escaped; only the prefix is compared because the parser's own message follows it.
  auto result = resolve_desktop_url_override({"p", "--url=a \"b\"\\\n"}, nullptr);
  ASSERT_TRUE(result.warning);
  EXPECT_TRUE(result.warning->starts_with("Ignoring invalid desktop URL \"a \\\"b\\\"\\\\\\n\": ")) << *result.warning;
}

}  // namespace
}  // namespace zorvi::shell
