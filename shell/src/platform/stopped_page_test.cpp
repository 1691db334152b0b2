/*
 * Checks the finished page as text: the fields filled for each language, the English fallback, and
 * the escaping of the address. The expected strings include markup around the fields, so a change
 * to the template's tags can fail these tests too.
 */
#include "platform/stopped_page.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zorvi::shell::platform {
namespace {

constexpr const char* kAddress = "http://127.0.0.1:4000/session/1";

TEST(StoppedPage, EachPageLanguageHasItsOwnTexts) {
  const std::string english = stopped_page_html("en", kAddress);
  EXPECT_NE(english.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(english.find("<h1>The page stopped</h1>"), std::string::npos);
  EXPECT_NE(english.find("<a href=\"http://127.0.0.1:4000/session/1\" role=\"button\" autofocus>Reload</a>"),
            std::string::npos);

  // Starts with the English page, so a language whose page came out identical to it, or to an
  // earlier one, fails the insert below.
  std::set<std::string> pages{english};
  for (const char* language : {"de", "es", "fr", "nl", "pl", "sv", "uk", "ru", "ja", "ko", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(language);
    const std::string page = stopped_page_html(language, kAddress);
    EXPECT_NE(page.find("<html lang=\"" + std::string(language) + "\">"), std::string::npos);
    EXPECT_EQ(page.find("The page stopped"), std::string::npos);
    // A field name left in the page means its replacement did not happen.
    for (const char* field : {"{lang}", "{title}", "{message}", "{reload}", "{address}"}) EXPECT_EQ(page.find(field), std::string::npos);
    EXPECT_TRUE(pages.insert(page).second);
  }
  EXPECT_NE(stopped_page_html("de", kAddress).find("<h1>Die Seite wurde angehalten</h1>"), std::string::npos);
}

TEST(StoppedPage, AnyOtherLanguageIsEnglish) {
  // A region suffix is not stripped, so "de-DE" counts as unknown.
  for (const char* language : {"", "xx", "de-DE", "<script>"})
    EXPECT_EQ(stopped_page_html(language, kAddress), stopped_page_html("en", kAddress));
}

TEST(StoppedPage, TheAddressStaysInsideItsAttribute) {
  const std::string page = stopped_page_html("en", "http://x/?a=\"><script>alert(1)</script>&b");
  // The quote in the address would end the attribute early if it were not written as an entity.
  EXPECT_NE(page.find("href=\"http://x/?a=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;b\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace zorvi::shell::platform
