/*
 * Checks origin_of on single URLs and refusal_for on whole request heads, with policies from
 * make_admission_policy. The table compares the exact refusal text, so a case also shows which of
 * the host, origin and site checks turned the request away. The last test only asks whether there
 * was a refusal.
 */
#include "embedded_server/admission.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

TEST(OriginOf, NormalisesCaseAndDefaultPorts) {
  EXPECT_EQ(origin_of("HTTP://LocalHost:3000/some/path?q"), "http://localhost:3000");
  EXPECT_EQ(origin_of("https://example.com:443/"), "https://example.com");
  // A scheme other than http and https has no default port to drop, and a URL without a port stays
  // as it is.
  EXPECT_EQ(origin_of("zorvi://localhost"), "zorvi://localhost");
  EXPECT_EQ(origin_of("null"), std::nullopt);
  EXPECT_EQ(origin_of(""), std::nullopt);
}

TEST(Admission, HostAndOriginMustBeOurs) {
  AdmissionPolicy policy = make_admission_policy(4321, "zorvi://localhost", "http://localhost:3000/app");
  struct Case {
    std::string_view headers;
    std::optional<std::string> refusal;
  } cases[] = {
      {"Host: 127.0.0.1:4321\r\n", std::nullopt},
      {"host:localhost:4321\r\n", std::nullopt},
      {"HOST: LOCALHOST:4321\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nOrigin: http://127.0.0.1:4321\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nOrigin: http://localhost:4321\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nOrigin: zorvi://localhost\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nOrigin: http://localhost:3000\r\n", std::nullopt},
      {"", "forbidden: host not allowed"},
      {"Host: attacker.example:4321\r\n", "forbidden: host not allowed"},
      {"Host: 127.0.0.1:4322\r\n", "forbidden: host not allowed"},
      {"Host: 127.0.0.1\r\n", "forbidden: host not allowed"},
      {"Host: 127.0.0.1:4321\r\nHost: evil:1\r\n", "forbidden: host not allowed"},
      {"Host: 127.0.0.1:4321\r\nHost: 127.0.0.1:4321\r\n", "forbidden: host not allowed"},
      {"Host: 127.0.0.1:4321\r\nOrigin: https://evil.example\r\n", "forbidden: origin not allowed"},
      {"Host: 127.0.0.1:4321\r\nOrigin: null\r\n", "forbidden: origin not allowed"},
      {"Host: 127.0.0.1:4321\r\nOrigin: http://127.0.0.1:4321/x\r\n", "forbidden: origin not allowed"},
      {"Host: 127.0.0.1:4321\r\nOrigin: zorvi://localhost\r\nOrigin: http://a.b\r\n",
       "forbidden: origin not allowed"},
      {"Host: 127.0.0.1:4321\r\nSec-Fetch-Site: same-origin\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nsec-fetch-site: None\r\n", std::nullopt},
      {"Host: 127.0.0.1:4321\r\nSec-Fetch-Site: cross-site\r\n", "forbidden: cross-site request"},
      {"Host: 127.0.0.1:4321\r\nSec-Fetch-Site: same-site\r\n", "forbidden: cross-site request"},
      {"Host: 127.0.0.1:4321\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n",
       "forbidden: cross-site request"},
  };
  for (const auto& c : cases) {
    // Each case brings its own line ends, and the last "\r\n" closes the head. The case without
    // headers is refused because its Host count stays 0.
    std::string head = "GET / HTTP/1.1\r\n" + std::string(c.headers) + "\r\n";
    EXPECT_EQ(refusal_for(policy, head), c.refusal) << c.headers;
  }
}

TEST(Admission, NoOverrideMeansNoExtraOrigin) {
  AdmissionPolicy policy = make_admission_policy(80, "zorvi://localhost", "");
  // An optional with a value is true, so this expects a refusal. "localhost:80" is an admitted
  // Host for this policy, which leaves the Origin on port 3000 as the cause.
  EXPECT_TRUE(refusal_for(policy, "GET / HTTP/1.1\r\nHost: localhost:80\r\nOrigin: http://localhost:3000\r\n\r\n"));
}

}  // namespace
}  // namespace zorvi::shell
