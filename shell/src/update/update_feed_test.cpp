/*
 * Covers how the feed is read, how a trusted comment names its version, and whether the build's
 * own settings make an updater. The feed cases run against the version 0.4.23, so 0.5.0 is newer
 * and 0.4.9 older.
 */
#include "update/update_feed.hpp"

#include <gtest/gtest.h>

#include "update/updater.hpp"

namespace zorvi::shell::update {
namespace {

TEST(UpdateFeed, TellsReleaseNoUpdateAndMissingPlatformApart) {
  const std::string b64 = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";  // "untrusted comment: x\n"
  struct Case {
    const char* name;
    std::string body;
    FeedAnswer::Kind kind;
  } cases[] = {
      {"newer, signature as text",
       R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"untrusted comment: x\n"}}})",
       FeedAnswer::release},
      {"newer, signature in base64",
       R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":")" + b64 + R"("}}})",
       FeedAnswer::release},
      {"same version", R"({"version":"0.4.23","platforms":{}})", FeedAnswer::no_update},
      {"older version", R"({"version":"0.4.9","platforms":{"linux-x86_64":{}}})", FeedAnswer::no_update},
      {"pre-release of the running one", R"({"version":"0.4.23-rc.1","platforms":{}})", FeedAnswer::no_update},
      {"only other platforms",
       R"({"version":"0.5.0","platforms":{"darwin-x86_64":{"url":"https://h/a","signature":"x"}}})",
       FeedAnswer::no_platform_entry},
  };
  // The older-version case carries a platform entry without a url. It would throw if it were read,
  // so it also shows that the versions are compared first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedAnswer answer;
    // Asserted, not just expected: after a throw, `answer` would still hold its default no_update
    // and the checks below would mean nothing.
    ASSERT_NO_THROW(answer = read_feed(c.body, "0.4.23", kPlatformKey));
    EXPECT_EQ(answer.kind, c.kind);
    if (c.kind == FeedAnswer::release) {
      EXPECT_EQ(answer.found.version, "0.5.0");
      EXPECT_EQ(answer.found.url, "https://h/a");
      // Both signature forms must end up as the same text, the line break included.
      EXPECT_EQ(answer.found.signature, "untrusted comment: x\n");
    }
  }
}

TEST(UpdateFeed, RefusesMalformedFeeds) {
  // The bodies get further into read_feed step by step: first no JSON object, then a missing or
  // invalid version, then broken platform data, and last a signature that is neither text nor
  // base64. From the bare 0.5.0 on, the version is newer, so the platforms are really read.
  for (const char* body : {
           "",
           "[]",
           "not json",
           R"({"platforms":{}})",
           R"({"version":5})",
           R"({"version":"../../x"})",
           R"({"version":"0.5.0"})",
           R"({"version":"0.5.0","platforms":[]})",
           R"({"version":"0.5.0","platforms":{"linux-x86_64":"https://h/a"}})",
           R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
           R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"%%%"}}})",
       })
    EXPECT_THROW(read_feed(body, "0.4.23", kPlatformKey), std::runtime_error) << body;
}

TEST(UpdateFeed, TrustedCommentMustNameTheVersionAsAWord) {
  EXPECT_TRUE(trusted_comment_names_version("version:0.5.0", "0.5.0"));
  EXPECT_TRUE(trusted_comment_names_version("timestamp:1\tfile:a.tar.gz\tversion:0.5.0 hashed", "0.5.0"));
  // "0.5.01" and "0.5.0-rc.1" would pass a prefix match and "xversion:0.5.0" a plain search for
  // the text; the file name holds the number without the "version:" key.
  for (const char* other : {"", "0.5.0", "version:0.5.01", "version:0.5.0-rc.1", "xversion:0.5.0", "version: 0.5.0",
                            "file:zorvi-0.5.0.tar.gz"})
    EXPECT_FALSE(trusted_comment_names_version(other, "0.5.0")) << other;
}

}  // namespace
}  // namespace zorvi::shell::update

namespace zorvi::shell::update {
namespace {

TEST(UpdaterSettings, TheBuildsOwnMakeAUsableUpdater) {
  const auto settings = build_updater_settings("/nonexistent/data");
  EXPECT_TRUE(settings.endpoint.starts_with("https://")) << settings.endpoint;
  EXPECT_TRUE(settings.endpoint.ends_with("/desktop/latest.json")) << settings.endpoint;
  EXPECT_EQ(settings.platform, "linux-x86_64");
  EXPECT_EQ(settings.fetch.connect_and_stall, std::chrono::seconds(30));
  EXPECT_EQ(settings.download_deadline, std::chrono::seconds(600));
  EXPECT_NO_THROW(Updater{settings});

  // A copy of the accepted settings with only the endpoint changed, so the exception can come from
  // nothing but the plain http address.
  auto plain = settings;
  plain.endpoint = "http://updates.zorvi.dev/desktop/latest.json";
  EXPECT_THROW(Updater{plain}, std::runtime_error);
}

}  // namespace
}  // namespace zorvi::shell::update
