/*
 * Checks the menu description without creating a window: size limits and refusal order, shape
 * errors, the resulting model, and the script for a chosen item. Most tests begin with one
 * accepted description, change a single part of it and run it through the real decoder. A changed
 * outcome can therefore be traced to that change. The limits are tested in pairs, at the last
 * accepted value and the first refused one.
 */
#include "menu/menu_spec.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "menu/app_menu.hpp"
#include "platform/strict_json.hpp"

namespace zorvi::shell {
namespace {

using nlohmann::json;
using platform::MenuItem;
using platform::StandardAction;

// Without an accelerator argument the member is sent as null, not left out.
json entry(const std::string& id, const std::string& label, json accelerator = nullptr) {
  return {{"id", id}, {"label", label}, {"accelerator", accelerator}};
}

// What the web client sends.
json web_client_spec() {
  // The "L-" prefix makes each label's text differ from its member name, so a mix-up between names
  // and texts shows up in the comparisons.
  json labels = json::object();
  for (const char* name : {"about", "services", "hide", "hideOthers", "showAll", "quit", "edit", "undo", "redo", "cut",
                           "copy", "paste", "selectAll", "window", "minimize", "zoom", "fullScreen"})
    labels[name] = std::string("L-") + name;
  return {{"labels", labels},
          {"settings", entry("settings", "Settings…", "CmdOrCtrl+,")},
          {"sections",
           {{{"id", "view"}, {"title", "View"}, {"items", {entry("toggleSidebar", "Sidebar", "CmdOrCtrl+B")}}},
            {{"id", "go"}, {"title", "Go"}, {"items", {entry("back", "Back", "CmdOrCtrl+["), nullptr, entry("home", "Home")}}},
            {{"id", "tabs"}, {"title", "Tabs"}, {"items", {entry("newTab", "New Tab", "CmdOrCtrl+T")}}}}}};
}

// Gives nullopt for an accepted description. A shape error is not turned into a refusal: it leaves
// as MenuDecodeError, so cases using this helper must keep the shape intact.
std::optional<std::string> check(const json& spec) { return validate_menu_spec(decode_menu_spec(spec)); }

// Alternates entries and separators: for 3 items the list is "i0", null, "i2". A section of 32
// therefore holds 16 entries and 16 separators, which shows that separators count towards the
// limit.
json section(const std::string& id, std::size_t items) {
  json list = json::array();
  for (std::size_t i = 0; i < items; ++i) list.push_back(i % 2 ? json(nullptr) : entry("i" + std::to_string(i), "x"));
  return {{"id", id}, {"title", "T"}, {"items", list}};
}

TEST(MenuSpecValidation, LimitsAndRefusalsInOrder) {
  using Edit = std::function<void(json&)>;
  // Each case changes a fresh description, so the order of the rows has no influence on the
  // results.
  struct Case {
    const char* what;
    Edit edit;
    const char* refusal;  // nullptr: accepted
  };
  // Each pair straddles a limit: 160 and 161 bytes for labels and titles, 40 and 41 for ids.
  const std::string s160(160, 'x'), s161(161, 'x'), id40(40, 'a'), id41(41, 'a');
  // "CmdOrCtrl+" is 10 bytes, so 54 more make exactly 64, and one more makes 65. The text names no
  // real key; validation looks only at its length and leaves parsing to others.
  const std::string acc64 = "CmdOrCtrl+" + std::string(54, 'A'), acc65 = acc64 + "A";
  const Case cases[] = {
      {"as the web client sends it", [](json&) {}, nullptr},
      {"no sections", [](json& s) { s["sections"] = json::array(); }, nullptr},
      {"4 sections", [](json& s) { s["sections"].push_back(section("four", 1)); }, nullptr},
      {"5 sections",
       [](json& s) {
         // The starting description has three sections, so one more reaches the limit of 4 and two
         // more exceed it.
         s["sections"].push_back(section("four", 1));
         s["sections"].push_back(section("five", 1));
       },
       "Too many menu sections"},
      {"label of 160 bytes", [&](json& s) { s["labels"]["quit"] = s160; }, nullptr},
      {"label of 161 bytes", [&](json& s) { s["labels"]["fullScreen"] = s161; }, "Invalid menu labels"},
      {"empty label", [](json& s) { s["labels"]["about"] = ""; }, "Invalid menu labels"},
      {"settings id of 40", [&](json& s) { s["settings"]["id"] = id40; }, nullptr},
      {"settings id of 41", [&](json& s) { s["settings"]["id"] = id41; }, "Invalid menu labels"},
      {"settings id with a hyphen", [](json& s) { s["settings"]["id"] = "my-settings"; }, "Invalid menu labels"},
      {"settings id with an underscore", [](json& s) { s["settings"]["id"] = "my_settings"; }, "Invalid menu labels"},
      {"settings id not ASCII", [](json& s) { s["settings"]["id"] = "réglages"; }, "Invalid menu labels"},
      {"settings label of 161", [&](json& s) { s["settings"]["label"] = s161; }, "Invalid menu labels"},
      {"settings accelerator of 64", [&](json& s) { s["settings"]["accelerator"] = acc64; }, nullptr},
      {"settings accelerator of 65", [&](json& s) { s["settings"]["accelerator"] = acc65; }, "Invalid menu labels"},
      {"item accelerator of 65", [&](json& s) { s["sections"][2]["items"][0]["accelerator"] = acc65; },
       "Invalid menu section"},
      {"32 items", [](json& s) { s["sections"][1] = section("go", 32); }, nullptr},
      {"33 items", [](json& s) { s["sections"][1] = section("go", 33); }, "Invalid menu section"},
      {"empty items", [](json& s) { s["sections"][0]["items"] = json::array(); }, nullptr},
      {"empty title", [](json& s) { s["sections"][1]["title"] = ""; }, "Invalid menu section"},
      {"title of 161", [&](json& s) { s["sections"][1]["title"] = s161; }, "Invalid menu section"},
      {"section id of 40", [&](json& s) { s["sections"][0]["id"] = id40; }, nullptr},
      {"section id of 41", [&](json& s) { s["sections"][0]["id"] = id41; }, "Invalid menu section"},
      {"empty section id", [](json& s) { s["sections"][0]["id"] = ""; }, "Invalid menu section"},
      {"item id with a dot", [](json& s) { s["sections"][2]["items"][0]["id"] = "new.tab"; }, "Invalid menu section"},
      {"bad labels and 5 sections",
       [](json& s) {
         // Two faults at once: the empty label must win because labels are checked before the
         // section count.
         s["labels"]["edit"] = "";
         for (int i = 0; i < 2; ++i) s["sections"].push_back(section("x", 1));
       },
       "Invalid menu labels"},
      {"5 sections and a bad one",
       [](json& s) {
         // Here the count must win over the empty title, since it is checked before the contents
         // of the sections.
         s["sections"][0]["title"] = "";
         for (int i = 0; i < 2; ++i) s["sections"].push_back(section("x", 1));
       },
       "Too many menu sections"},
  };
  // The row's description is added to each failure message, because the line number is the same
  // for the whole table.
  for (const auto& c : cases) {
    json spec = web_client_spec();
    c.edit(spec);
    auto refusal = check(spec);
    if (c.refusal) EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.what;
    else EXPECT_EQ(refusal, std::nullopt) << c.what;
  }
}

// Compares whole messages, since the wording is part of what callers receive. Removing one member
// also shows that the error names the innermost one: `selectAll`, not `labels`.
TEST(MenuSpecDecoding, ShapeErrorsNameTheMember) {
  using Edit = std::function<void(json&)>;
  struct Case {
    const char* what;
    Edit edit;
    const char* error;
  };
  const Case cases[] = {
      {"missing labels", [](json& s) { s.erase("labels"); }, "missing field `labels`"},
      {"missing one label", [](json& s) { s["labels"].erase("selectAll"); }, "missing field `selectAll`"},
      {"label not text", [](json& s) { s["labels"]["zoom"] = 3; }, "invalid type: a number, expected a string"},
      {"missing settings", [](json& s) { s.erase("settings"); }, "missing field `settings`"},
      {"settings without label", [](json& s) { s["settings"].erase("label"); }, "missing field `label`"},
      {"sections not a list", [](json& s) { s["sections"] = json::object(); },
       "invalid type: a map, expected a sequence"},
      {"section without items", [](json& s) { s["sections"][0].erase("items"); }, "missing field `items`"},
      {"item neither entry nor null", [](json& s) { s["sections"][0]["items"][0] = "sep"; },
       "invalid type: a string, expected struct MenuEntry"},
      {"accelerator not text", [](json& s) { s["settings"]["accelerator"] = false; },
       "invalid type: a boolean, expected a string"},
      {"spec not an object", [](json& s) { s = json::array(); }, "invalid type: a sequence, expected struct MenuSpec"},
  };
  for (const auto& c : cases) {
    json spec = web_client_spec();
    c.edit(spec);
    try {
      decode_menu_spec(spec);
      // Reached only when decoding did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.what;
    } catch (const MenuDecodeError& e) {
      // Only MenuDecodeError is caught, so an exception of another type, such as one from the JSON
      // library, fails the test.
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
}

TEST(MenuSpecDecoding, NullAcceleratorIsNoneAndUnknownMembersAreIgnored) {
  json spec = web_client_spec();
  // Unknown members are placed both at the top level and among the labels, with types that would
  // be refused if they were read.
  spec["extra"] = {1, 2};
  spec["labels"]["extra"] = 5;
  // Item 2 is Home, whose accelerator was null; erasing it makes the member absent, which must
  // decode to the same result.
  spec["sections"][1]["items"][2].erase("accelerator");
  MenuSpec decoded = decode_menu_spec(spec);
  // These two labels have JSON names that differ from their C++ members, so they check the pairing
  // in the label table.
  EXPECT_EQ(decoded.labels.hide_others, "L-hideOthers");
  EXPECT_EQ(decoded.labels.full_screen, "L-fullScreen");
  EXPECT_EQ(decoded.settings.accelerator, std::optional<std::string>("CmdOrCtrl+,"));
  ASSERT_EQ(decoded.sections[1].items.size(), 3u);
  // The null between Back and Home is kept as an absent item, not dropped, so the list still has 3
  // elements.
  EXPECT_FALSE(decoded.sections[1].items[1]);
  EXPECT_EQ(decoded.sections[1].items[2]->accelerator, std::nullopt);
  EXPECT_EQ(decode_menu_spec(web_client_spec()).sections[0].items[0]->accelerator,
            std::optional<std::string>("CmdOrCtrl+B"));
}

TEST(MenuSpecDecoding, AMemberGivenTwiceIsRefusedBeforeDecoding) {
  // The duplicate has to be made in the serialized text, because a json object cannot hold the
  // same key twice.
  std::string args = json{{"spec", web_client_spec()}}.dump();
  // dump() writes no spaces and sorts the keys, so "id" comes before "label" and is followed by a
  // comma. That lets the snippet be doubled while the text stays well-formed JSON.
  const std::string item = R"("id":"newTab",)";
  args.replace(args.find(item), item.size(), item + item);
  // The strict parser must refuse the text itself; once parsed into an object, the repetition
  // could no longer be seen by decode_menu_spec.
  EXPECT_THROW(platform::parse_json_strict(args), platform::DuplicateMember);
}

// Texts of a menu's items, separators as "-".
std::vector<std::string> texts(const platform::Submenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) out.push_back(item.kind == MenuItem::Kind::separator ? "-" : item.text);
  return out;
}

TEST(MenuBarModel, StandardMenusFramePageSections) {
  json spec = web_client_spec();
  // The id differs from "view" only in case, to show that the match is exact. Its empty list makes
  // an added Full Screen item easy to spot.
  spec["sections"].push_back({{"id", "View"}, {"title", "Capital"}, {"items", json::array()}});
  spec["sections"][0]["items"] = json::array();
  auto bar = build_menu_bar(decode_menu_spec(spec), "Zorvi", "1.2.3");
  // Application and Edit, the four sections, then Window: 2 + 4 + 1 = 7.
  ASSERT_EQ(bar.menus.size(), 7u);
  EXPECT_EQ(bar.app_name, "Zorvi");
  EXPECT_EQ(bar.app_version, "1.2.3");
  std::vector<std::string> titles;
  for (const auto& m : bar.menus) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Zorvi", "L-edit", "View", "Go", "Tabs", "Capital", "L-window"}));
  EXPECT_EQ(texts(bar.menus[0]), (std::vector<std::string>{"L-about", "-", "Settings…", "-", "L-services", "-",
                                                           "L-hide", "L-hideOthers", "L-showAll", "-", "L-quit"}));
  // Index 2 is the page's settings entry, the only item of this menu that carries a prefixed page
  // id.
  EXPECT_EQ(bar.menus[0].items[2].id, "zorvi.settings");
  EXPECT_EQ(bar.menus[0].items[2].accelerator, "CmdOrCtrl+,");
  EXPECT_EQ(bar.menus[0].items[10].action, StandardAction::quit);
  EXPECT_EQ(texts(bar.menus[1]),
            (std::vector<std::string>{"L-undo", "L-redo", "-", "L-cut", "L-copy", "L-paste", "L-selectAll"}));
  // "view" alone gains Full Screen, after a separator, even when empty.
  EXPECT_EQ(texts(bar.menus[2]), (std::vector<std::string>{"-", "L-fullScreen"}));
  EXPECT_EQ(bar.menus[2].items[1].action, StandardAction::fullscreen);
  EXPECT_EQ(texts(bar.menus[3]), (std::vector<std::string>{"Back", "-", "Home"}));
  EXPECT_EQ(bar.menus[3].items[0].id, "zorvi.back");
  // Home was sent with a null accelerator, which the model represents as an empty string.
  EXPECT_EQ(bar.menus[3].items[2].accelerator, "");
  // Stays empty: the "View" id received neither a separator nor Full Screen.
  EXPECT_EQ(texts(bar.menus[5]), std::vector<std::string>{});
  EXPECT_EQ(texts(bar.menus[6]), (std::vector<std::string>{"L-minimize", "L-zoom"}));

  // With no sections the standard menus close up, and Window moves from index 6 to index 2.
  spec["sections"] = json::array();
  auto bare = build_menu_bar(decode_menu_spec(spec), "Zorvi", "1.2.3");
  ASSERT_EQ(bare.menus.size(), 3u);
  EXPECT_EQ(bare.menus[2].title, "L-window");
}

// The script must carry the id without its prefix, and as a quoted JSON string.
TEST(MenuAction, OnlyPageItemIdsBecomeAScript) {
  EXPECT_EQ(menu_action_script("zorvi.newTab"),
            std::optional<std::string>(
                R"(window.dispatchEvent(new CustomEvent('zorvi:menu-action', { detail: "newTab" })))"));
  // 40 characters after the prefix is the longest accepted id; digits alone are enough, with no
  // letter needed first.
  EXPECT_TRUE(menu_action_script("zorvi." + std::string(40, '9')));
  // Covers both ways to fail. Some have the prefix but an empty, overlong or non-alphanumeric
  // rest; the others lack the exact prefix, through a capital letter, a missing dot or a bare name
  // such as "quit".
  for (const std::string& id : {std::string("zorvi."), "zorvi." + std::string(41, 'a'), std::string("zorvi.new'Tab"),
                               std::string("zorvi.a b"), std::string("zorvi.a-b"), std::string("Zorvi.newTab"),
                               std::string("quit"), std::string("copy"), std::string("zorvinewTab"), std::string("")})
    EXPECT_FALSE(menu_action_script(id)) << id;
}

}  // namespace
}  // namespace zorvi::shell
