/*
 * Checks the option parser, the usage text and the head timeout setting, the first and last
 * through tables whose rows pair an input with its expected outcome.
 */
#include <gtest/gtest.h>

#include "main/options.hpp"

using namespace zorvi::bridge;

// Each row starts from fresh options, so nothing set by one row reaches the next.
TEST(BridgeOptions, ParseTable) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
    std::string listen, token, control_dir, message;
  };
  // Rows for help and errors leave out the option values, since those are compared only after a
  // successful parse. The "rest" and "--" rows put an unknown flag after the stopping point to
  // show that it is never looked at.
  const Case cases[] = {
      {{}, ParseOutcome::ok, "127.0.0.1:0", "", "/d", ""},
      {{"--token", "t", "-listen=127.0.0.1:9"}, ParseOutcome::ok, "127.0.0.1:9", "t", "/d", ""},
      {{"-token=a=b", "--control-dir="}, ParseOutcome::ok, "127.0.0.1:0", "a=b", "", ""},
      {{"--token", "t", "rest", "--bogus"}, ParseOutcome::ok, "127.0.0.1:0", "t", "/d", ""},
      {{"--", "--bogus"}, ParseOutcome::ok, "127.0.0.1:0", "", "/d", ""},
      {{"-h"}, ParseOutcome::help},
      {{"--help"}, ParseOutcome::help},
      {{"--bogus"}, ParseOutcome::error, "", "", "", "flag provided but not defined: -bogus"},
      {{"--token"}, ParseOutcome::error, "", "", "", "flag needs an argument: -token"},
      {{"---token=x"}, ParseOutcome::error, "", "", "", "bad flag syntax: ---token=x"},
      {{"-=x"}, ParseOutcome::error, "", "", "", "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    BridgeOptions o;
    // A non-empty start value tells an untouched field ("/d") from one cleared by
    // "--control-dir=".
    o.control_dir = "/d";
    auto r = parse_bridge_options(c.args, o);
    ASSERT_EQ(r.kind, c.kind) << (c.args.empty() ? "" : c.args[0]);
    if (c.kind == ParseOutcome::ok) {
      EXPECT_EQ(o.listen, c.listen);
      EXPECT_EQ(o.token, c.token);
      EXPECT_EQ(o.control_dir, c.control_dir);
    }
    if (c.kind == ParseOutcome::error) {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

// The token has no default, so its line must end without the "(default ...)" part. The order is
// that of the option table.
TEST(BridgeOptions, UsageNamesEveryOptionWithHelpAndDefault) {
  BridgeOptions d;
  d.control_dir = "/tmp/zorvi-desktop-ssh-0";
  EXPECT_EQ(bridge_usage("zorvi-desktop-bridge", d),
            "Usage of zorvi-desktop-bridge:\n"
            "  -control-dir string\n    \tSSH ControlPath directory override (default \"/tmp/zorvi-desktop-ssh-0\")\n"
            "  -listen string\n    \tloopback listen address (default \"127.0.0.1:0\")\n"
            "  -token string\n    \tper-launch proxy token\n");
}

TEST(BridgeOptions, HeadTimeoutSetting) {
  using std::chrono::milliseconds;
  const milliseconds fallback(5000);
  struct Case {
    const char* value;
    std::optional<milliseconds> want;
  };
  // Covers both ends of the range and the first value outside each. Null gives the fallback, while
  // an empty string is an error, so a variable set to nothing is not treated as absent.
  const Case cases[] = {
      {nullptr, fallback},      {"250", milliseconds(250)}, {"1", milliseconds(1)},
      {"600000", milliseconds(600000)}, {"0", std::nullopt},     {"600001", std::nullopt},
      {"-5", std::nullopt},     {"", std::nullopt},         {"5s", std::nullopt},
      {" 5", std::nullopt},     {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(head_timeout_setting(c.value, fallback), c.want) << (c.value ? c.value : "null");
}
