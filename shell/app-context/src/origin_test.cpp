/*
 * Checks how URLs compare by origin, which of them count as the application's own, and which
 * commands the permission table grants to a page. Many cases differ from a neighbour in one part,
 * so a failure points at that part. Paths and queries vary in cases that should pass, to show that
 * they do not matter.
 */
#include <gtest/gtest.h>

#include "zorvi/app_context/origin.hpp"
#include "zorvi/app_context/permission_table.hpp"

namespace zorvi::shell::app_context {
namespace {

TEST(SameOrigin, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The second pair shares port 443 but not the scheme, and so differs. The last zorvi pair
  // differs because that scheme has no default port that could equal the explicit 1.
  const Case cases[] = {
      {"http://127.0.0.1/x", "http://127.0.0.1:80/y", true},
      {"https://example.com/", "http://example.com:443/", false},
      {"https://example.com/", "https://example.com:443/a?b#c", true},
      {"ws://h/", "ws://h:80/", true},
      {"ftp://h/", "ftp://h:21/", true},
      {"HTTP://EXAMPLE.com/", "http://example.com/", true},
      {"http://localhost:3000/", "http://localhost:3001/", false},
      {"http://[::1]:8080/", "http://[::1]:8080/a", true},
      {"zorvi://localhost/index.html", "zorvi://localhost/", true},
      {"zorvi://localhost/", "zorvi://localhost:1/", false},
      {"mailto:a@b.c", "mailto:x@y.z", true},  // neither has a host or port
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The upper-case host passes because origin_of lower-cases it before the comparison.
TEST(AppOrigin, OnlyTheAppSchemeOnLocalhostWithoutAPort) {
  EXPECT_TRUE(is_app_origin("zorvi://localhost/index.html"));
  EXPECT_TRUE(is_app_origin("zorvi://LOCALHOST/"));
  EXPECT_FALSE(is_app_origin("zorvi://localhost:8080/"));
  EXPECT_FALSE(is_app_origin("zorvi://other/"));
  EXPECT_FALSE(is_app_origin("http://localhost/"));
  EXPECT_FALSE(is_app_origin("garbage"));
}

TEST(PermissionTable, AdmitsCommandsByWindowAndPageOrigin) {
  const auto table = build_permission_table();
  std::size_t total = 0;
  // Counts entries over all commands, so adding or dropping a grant for a command already listed
  // also fails the test.
  for (const auto& [command, list] : table.entries) total += list.size();
  EXPECT_EQ(table.entries.size(), 17u);
  EXPECT_EQ(total, 44u);
  struct Case {
    const char* command;
    const char* window;
    const char* url;
    bool allowed;
  };
  // For persist_setting, the loopback address passes over http on port 4000 and on the default
  // port but fails over https, while localhost passes on 3000 and fails on 3001 and 80. retry_boot
  // is granted to the app's page and refused to the loopback one. The last case shows that command
  // names are case-sensitive.
  const Case cases[] = {
      {"retry_boot", "main", "zorvi://localhost/index.html", true},
      {"retry_boot", "main", "http://127.0.0.1:4000/", false},
      {"plugin:event|listen", "main", "zorvi://localhost/index.html", true},
      {"plugin:event|listen", "main", "http://127.0.0.1:4000/", false},
      {"persist_setting", "main", "http://127.0.0.1:4000/session/x?y#z", true},
      {"persist_setting", "main", "http://127.0.0.1/", true},
      {"persist_setting", "main", "https://127.0.0.1:4000/", false},
      {"persist_setting", "main", "http://localhost:3000/any/path?q", true},
      {"persist_setting", "main", "http://localhost:3001/", false},
      {"persist_setting", "main", "http://localhost/", false},
      {"persist_setting", "other", "zorvi://localhost/index.html", false},
      {"plugin:window|set_theme", "main", "http://127.0.0.1:9/", true},
      {"plugin:window|close", "main", "zorvi://localhost/index.html", false},
      {"plugin:opener|open_url", "main", "zorvi://localhost/index.html", false},
      {"Retry_boot", "main", "zorvi://localhost/index.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(table.allows(c.command, c.window, c.url), c.allowed) << c.command << " " << c.window << " " << c.url;
}

}  // namespace
}  // namespace zorvi::shell::app_context
