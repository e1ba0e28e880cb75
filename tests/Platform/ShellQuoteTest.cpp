/*
 * Checks how text is quoted for a shell by running one table of inputs through two bare-character
 * settings and comparing each result with its own expected column.
 */
#include "Platform/ShellQuote.h"

#include <gtest/gtest.h>

namespace kelvo::shell {
namespace {

TEST(ShellQuote, TheBareSetAndTheEmptyFormAreTheCallersChoice) {
  constexpr BareCharacters ascii{"/.", false, true};
  constexpr BareCharacters anyScript{"/.", true, false};
  // An apostrophe can't stand inside single quotes, so it's closes the quote, adds \' and reopens
  // it. The NUL row gives explicit lengths, 3 bytes plus two quotes making 5, because a plain
  // literal would end at the NUL.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      // text, ASCII only with "''", any script with "" for the empty text
      {"", "''", ""},
      {"/a.b", "/a.b", "/a.b"},
      {"a-b", "'a-b'", "'a-b'"},
      {"caf\u00E9", "'caf\u00E9'", "caf\u00E9"},
      {"cafe\u0301", "'cafe\u0301'", "cafe\u0301"},
      {"\u0301a", "'\u0301a'", "'\u0301a'"},  // a mark that follows no letter
      {"a\xff", "'a\xff'", "'a\xff'"},
      {"\xef\xbf\xbd", "'\xef\xbf\xbd'", "'\xef\xbf\xbd'"},
      {"it's", "'it'\\''s'", "'it'\\''s'"},
      {std::string("a\0b", 3), std::string("'a\0b'", 5), std::string("'a\0b'", 5)},
  };
  for (const auto& [input, asciiForm, anyScriptForm] : cases) {
    EXPECT_EQ(quoted(input, ascii), asciiForm) << input;
    EXPECT_EQ(quoted(input, anyScript), anyScriptForm) << input;
  }
}

}  // namespace
}  // namespace kelvo::shell
