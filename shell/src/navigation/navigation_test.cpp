/*
 * Checks the navigation verdicts as a table of targets against fixed inputs, then the stateful
 * side: what the hook records and whom the caller check trusts. The table calls decide_navigation
 * directly and needs no shell state, while the second test builds a ShellState and changes its
 * embedded URL midway.
 */
#include <gtest/gtest.h>

#include "navigation/navigation.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell {
namespace {

TEST(NavigationPolicy, DecidesByOrigin) {
  using V = NavigationVerdict;
  // The initialisers below are positional: override, embedded, last allowed, previews. Trailing
  // fields that are left out stay empty.
  const NavigationInputs none{};
  const NavigationInputs embedded{std::nullopt, "http://127.0.0.1:5123", "zorvi://localhost/"};
  const NavigationInputs over{"https://dev.example.com:8443/app", std::nullopt, "zorvi://localhost/"};
  const NavigationInputs last{std::nullopt, std::nullopt, "https://docs.example.org/page"};
  const NavigationInputs previews{std::nullopt, "http://127.0.0.1:5123", "http://127.0.0.1:5124/gateway/zeri/",
                                  "http://127.0.0.1:5124"};
  struct Case {
    const char* target;
    const NavigationInputs* in;
    V verdict;
  };
  const Case cases[] = {
      {"http://localhost:5173/x", &none, V::allow},
      {"http://127.0.0.1:1/", &none, V::allow},
      {"http://[::1]:8080/", &none, V::allow},
      {"https://localhost/", &none, V::open_external},  // loopback rule is plain http only
      {"zorvi://localhost/index.html", &none, V::allow},
      {"zorvi://localhost:9/index.html", &none, V::refuse},
      {"http://127.0.0.1:5123/session/a", &embedded, V::allow},
      // a daemon's page never becomes the window's page, even as the last allowed
      {"http://127.0.0.1:5124/gateway/hosts/box/zeri/?sim=1", &previews, V::refuse},
      {"http://localhost:5124/gateway/zeri/", &previews, V::refuse},
      {"http://localhost:5125/", &previews, V::allow},
      {"https://dev.example.com:8443/other", &over, V::allow},
      {"https://dev.example.com/other", &over, V::open_external},  // port 443 is another origin
      {"https://docs.example.org/next", &last, V::allow},
      {"https://github.com/x", &embedded, V::open_external},
      {"http://example.com/", &none, V::open_external},
      {"mailto:a@example.com", &none, V::refuse},
      {"file:///etc/passwd", &none, V::refuse},
      {"about:blank", &none, V::refuse},
      {"javascript:alert(1)", &none, V::refuse},
      {"not a url", &none, V::refuse},
  };
  // The target is printed on failure because all rows share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.target, *c.in), c.verdict) << c.target;
}

// The hook and the caller check also read the process's own arguments and environment, so the
// expected answers assume that no desktop URL override names one of these origins.
TEST(NavigationPolicy, RecordsAllowedTargetsAndTrustFollowsTheEmbeddedServer) {
  ShellState state("/home/x", "/tmp/shell.log");
  LastAllowedUrl last(std::string("zorvi://localhost/"));
  EXPECT_TRUE(navigation_policy(state, last, "http://localhost:3000/a"));
  EXPECT_EQ(last.get(), "http://localhost:3000/a");
  // An ftp target is refused outright, so the test launches no opener, and the record must stay at
  // the page allowed before.
  EXPECT_FALSE(navigation_policy(state, last, "ftp://example.com/"));
  EXPECT_EQ(last.get(), "http://localhost:3000/a");

  // The window may go to a loopback page, yet that page is not trusted while no embedded URL is
  // set.
  EXPECT_FALSE(is_trusted_caller(state, "http://127.0.0.1:4000/"));
  state.embedded_url.set("http://127.0.0.1:4000");
  EXPECT_TRUE(is_trusted_caller(state, "http://127.0.0.1:4000/session/x"));
  // The same host on another port is another origin.
  EXPECT_FALSE(is_trusted_caller(state, "http://127.0.0.1:4001/"));
  EXPECT_FALSE(is_trusted_caller(state, "zorvi://localhost/index.html"));
  EXPECT_FALSE(is_trusted_caller(state, ""));
}

}  // namespace
}  // namespace zorvi::shell
