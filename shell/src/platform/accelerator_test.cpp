/*
 * Holds the shortcut translation to a table of texts and the exact GTK strings they must give,
 * with refused texts marked by a null result. A second test goes one step further and checks the
 * key value and modifier mask that GTK's own parser makes of a translated shortcut.
 */
#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell::platform {
namespace {

TEST(Accelerator, TranslatesThePagesShortcutsToGtkSyntax) {
  struct Case {
    const char* text;
    const char* gtk;  // nullptr: no shortcut
  };
  // A doubled modifier folds into one, as "CmdOrCtrl+Ctrl+Q" shows. The last "+" of "CmdOrCtrl++"
  // is the key itself, while "CmdOrCtrl+" has no key and is refused. Function keys stop at F24 and
  // take no leading zero, and the key must come last.
  const Case cases[] = {
      {"CmdOrCtrl+T", "<Control>t"},
      {"CmdOrCtrl+Shift+T", "<Control><Shift>t"},
      {"CmdOrCtrl+Alt+Shift+W", "<Control><Alt><Shift>w"},
      {"cmdorctrl+alt+1", "<Control><Alt>1"},
      {"CommandOrControl+Tab", "<Control>Tab"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"CmdOrCtrl+Shift+BracketRight", "<Control><Shift>bracketright"},
      {"CmdOrCtrl+]", "<Control>bracketright"},
      {"CmdOrCtrl+=", "<Control>equal"},
      {"CmdOrCtrl+Plus", "<Control>plus"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"CmdOrCtrl+-", "<Control>minus"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"Option+ArrowLeft", "<Alt>Left"},
      {"Super+KeyK", "<Super>k"},
      {"Ctrl+Digit0", "<Control>0"},
      {"F11", "F11"},
      {"Shift+F24", "<Shift>F24"},
      {"CmdOrCtrl+Ctrl+Q", "<Control>q"},
      {"", nullptr},
      {"CmdOrCtrl", nullptr},
      {"CmdOrCtrl+", nullptr},
      {"Hyper+T", nullptr},
      {"CmdOrCtrl+TT", nullptr},
      {"CmdOrCtrl+F0", nullptr},
      {"CmdOrCtrl+F25", nullptr},
      {"CmdOrCtrl+F01", nullptr},
      {"CmdOrCtrl+é", nullptr},
      {"T+CmdOrCtrl", nullptr},
  };
  for (const auto& c : cases) {
    auto out = translate_accelerator(c.text);
    if (c.gtk) {
      // Asserted, not expected, because the next line reads the optional's value.
      ASSERT_TRUE(out) << c.text;
      EXPECT_EQ(*out, c.gtk) << c.text;
    } else {
      EXPECT_FALSE(out) << c.text << " gave " << out.value_or("");
    }
  }
}

TEST(Accelerator, ParsedShortcutsCarryKeyAndModifiers) {
  auto t = parse_accelerator("CmdOrCtrl+Shift+T");
  ASSERT_TRUE(t);
  // The key stays the lowercase t although Shift is part of the shortcut; Shift shows in the mask
  // alone.
  EXPECT_EQ(t->key, GDK_KEY_t);
  EXPECT_EQ(t->mods, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  auto f = parse_accelerator("F11");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->key, GDK_KEY_F11);
  EXPECT_EQ(f->mods, GdkModifierType(0));
  EXPECT_FALSE(parse_accelerator("CmdOrCtrl+Nope"));
}

}  // namespace
}  // namespace zorvi::shell::platform
