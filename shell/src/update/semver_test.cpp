/*
 * Pins down which texts count as versions and how parsed versions rank against each other.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell::update {
namespace {

TEST(SemVer, ParsesOnlyWholeValidVersions) {
  for (const char* ok : {"0.4.23", "1.0.0-rc.1", "1.0.0+build.5", "10.20.30-alpha-1.x+b"})
    EXPECT_TRUE(parse_semver(ok)) << ok;
  // Feed versions become folder names: nothing that could act as a path passes.
  for (const char* bad : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "../1.0.0", "1.0.0/..",
                          "1.0.0-a..b", "v1.0.0", " 1.0.0", "1.0.0\n", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
  // Every character here is allowed, but 6 + 70 = 76 characters exceed the limit of 64, so length
  // alone must refuse it.
  EXPECT_FALSE(parse_semver("1.0.0-" + std::string(70, 'a')));
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* order[] = {"0.4.9",      "0.4.23",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                         "1.0.1",      "1.1.0",        "2.0.0"};
  // Each pair is compared both ways round, so a result with the wrong sign cannot pass. Every text
  // in the table must parse, since the results are dereferenced without a test.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(compare_semver(*parse_semver(order[i]), *parse_semver(order[i + 1])), 0) << order[i];
    EXPECT_GT(compare_semver(*parse_semver(order[i + 1]), *parse_semver(order[i])), 0) << order[i];
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

}  // namespace
}  // namespace zorvi::shell::update
