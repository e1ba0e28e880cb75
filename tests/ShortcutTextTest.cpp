/*
 * Checks that a shortcut's label is its modifier glyphs followed by the key's text.
 */
#include "ShortcutText.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(ShortcutText, ModifierGlyphsInFixedOrderThenKeyAsGiven) {
  struct Case {
    // The rows fill these by position, in the order of display's arguments, which is also the
    // order of the glyphs. An empty key leaves the glyphs alone.
    bool control, option, shift, command;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {true, true, true, true, "K", "\u2303\u2325\u21E7\u2318K"},
      {false, false, false, true, "Space", "\u2318Space"},
      {false, false, false, false, "F5", "F5"},
      {true, true, true, true, "", "\u2303\u2325\u21E7\u2318"},
      {true, false, true, false, "A", "\u2303\u21E7A"},  // control always before shift
      {false, true, false, true, "k", "\u2325\u2318k"},  // the key is not upper-cased
      {false, false, true, false, " x ", "\u21E7 x "},   // nor trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortcutText::display(c.control, c.option, c.shift, c.command, c.key), c.expected)
        << c.key;
  }
}

}  // namespace
}  // namespace kelvo
