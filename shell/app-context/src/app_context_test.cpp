/*
 * Pins values that build_app_context yields and the version syntax that parse_semver accepts.
 */
#include <gtest/gtest.h>

#include "zorvi/app_context/app_context.hpp"

namespace zorvi::shell::app_context {
namespace {

TEST(AppContext, CarriesTheCompiledConfiguration) {
  const auto context = build_app_context(framework_asset_table());
  EXPECT_EQ(context.version.text(), "0.4.23");
  const auto& w = context.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Zorvi");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 600);
  EXPECT_EQ(w.min_height, 400);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.create);
  // The lines below read element 0, so a wrong count has to stop the test here.
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  // The host comes from a build setting, so only the fixed text around it is checked.
  EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context.updater.endpoints[0].ends_with("/desktop/latest.json"));
  EXPECT_EQ(context.updater.pubkey.size(), 152u);
  EXPECT_EQ(context.capabilities, (std::vector<std::string>{"onboarding", "remote-dragging"}));
  EXPECT_FALSE(context.bundle_id.empty());
}

TEST(SemVer, ParsesOnlyPlainVersions) {
  EXPECT_EQ(parse_semver("0.4.23").text(), "0.4.23");
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-beta", "-1.2.3", "1..3"})
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace zorvi::shell::app_context
