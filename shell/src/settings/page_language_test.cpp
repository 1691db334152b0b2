/*
 * Checks the language choice with a table of cases, passing the system languages in directly so
 * that the result does not depend on the locale of the machine running the test.
 */
#include "settings/page_language.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell {
namespace {

TEST(PageLanguage, ChoiceElseSystemLanguageElseEnglish) {
  struct Case {
    const char* name;
    std::string choice;
    // Order matters here: with "eo", "pt_BR", "nl_BE" the first two match nothing and the third
    // gives "nl".
    std::vector<std::string> system;
    std::string want;
  } cases[] = {
      {"the choice wins", "de", {"fr_FR.UTF-8", "fr"}, "de"},
      {"a choice the page does not have follows the system", "xx", {"fr_FR.UTF-8", "fr_FR", "fr", "C"}, "fr"},
      {"no choice, a locale name with codeset and modifier", "", {"sv_SE.UTF-8@euro", "C"}, "sv"},
      {"unsupported system languages are passed over", "", {"eo", "pt_BR", "nl_BE"}, "nl"},
      {"the C locale is English", "", {"C"}, "en"},
      {"nothing at all is English", "", {}, "en"},
      {"Chinese of Taiwan", "", {"zh_TW.UTF-8", "zh_TW", "zh"}, "zh-Hant"},
      {"Chinese of Hong Kong as a tag", "", {"zh-HK"}, "zh-Hant"},
      {"Chinese in the Hant script", "", {"zh-Hant-CN"}, "zh-Hant"},
      {"Chinese of China", "", {"zh_CN.UTF-8", "zh"}, "zh-Hans"},
      {"a chosen script variant", "zh-Hant", {"zh_CN"}, "zh-Hant"},
      {"the case of a choice matters, as in the page", "DE", {"ja_JP"}, "ja"},
      {"upper-case system tags", "", {"KO-KR"}, "ko"},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output; EXPECT_EQ does not end the loop, so the rows after it
    // are still checked.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_page_language(c.choice, c.system), c.want);
  }
}

}  // namespace
}  // namespace zorvi::shell
