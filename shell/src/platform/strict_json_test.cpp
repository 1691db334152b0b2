/*
 * Compares the strict parser with the library's on input without repeats, then checks what is
 * thrown for repeated members and for malformed text. Both the message and the top_key of
 * DuplicateMember are pinned down here.
 */
#include "platform/strict_json.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell::platform {
namespace {

TEST(StrictJson, ParsesLikeTheLibraryWhenNoMemberRepeats) {
  // The number for "u" is the largest unsigned 64-bit value, which would not fit a signed integer.
  const std::string text =
      R"({"spec":{"labels":{"a":"x"},"sections":[{"id":"v","items":[null,{"id":"n"}]},{"id":"w","items":[]}]},)"
      R"("n":-5,"u":18446744073709551615,"f":1.5,"b":true,"s":"\u00e9"})";
  EXPECT_EQ(parse_json_strict(text), nlohmann::json::parse(text));
  EXPECT_EQ(parse_json_strict("[1,[2,[3]],{}]"), nlohmann::json::parse("[1,[2,[3]],{}]"));
  EXPECT_EQ(parse_json_strict("\"only\""), "only");
}

TEST(StrictJson, RefusesAMemberNamedTwiceInOneObject) {
  struct Case {
    const char* text;
    const char* name;
    const char* top_key;
  };
  // The third case repeats "id" inside nested arrays yet still reports "spec"; the fourth has an
  // earlier outer member, so the key must follow the latest one.
  const Case cases[] = {
      {R"({"spec":1,"spec":2})", "spec", ""},
      {R"({"spec":{"labels":{},"labels":{}}})", "labels", "spec"},
      {R"({"spec":{"sections":[{"id":"a","items":[{"id":"x","label":"y","id":"z"}]}]}})", "id", "spec"},
      {R"({"other":0,"spec":{"settings":{"label":"a","label":"a"}}})", "label", "spec"},
  };
  for (const auto& c : cases) {
    try {
      parse_json_strict(c.text);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << c.text;
    } catch (const DuplicateMember& e) {
      EXPECT_EQ(e.name, c.name) << c.text;
      EXPECT_EQ(e.top_key, c.top_key) << c.text;
      EXPECT_EQ(std::string(e.what()), std::string("duplicate field `") + c.name + "`");
    }
  }
}

TEST(StrictJson, SameNameInSiblingObjectsIsNoDuplicate) {
  auto doc = parse_json_strict(R"({"a":{"id":1},"b":{"id":2},"c":[{"id":3},{"id":4}]})");
  EXPECT_EQ(doc["c"][1]["id"], 4);
}

TEST(StrictJson, TextThatIsNotJsonThrows) {
  // The last text is a complete document followed by more, which is refused as well.
  for (const char* text : {"", "{", R"({"a":})", "[1,]", "{} x"})
    EXPECT_THROW(parse_json_strict(text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace zorvi::shell::platform
