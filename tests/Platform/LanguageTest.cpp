/*
 * Checks how locale settings become language codes and regions, and how text is matched to a
 * language. Environment variables come in through a lookup function, so the tests supply their own
 * and never touch the real environment.
 */
#include "Platform/Language.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvo::language {
namespace {

Environment env(std::map<std::string, std::string> values) {
  // The map is captured by value, so the lookup stays valid after the argument is gone. A missing
  // name gives nullopt, which differs from a variable set to nothing.
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Language, PreferredLanguages) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {"en"}},
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr"}},
      {{{"LANG", "C"}}, {"en"}},
      {{{"LANG", "POSIX"}}, {"en"}},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, {"en"}},  // LC_ALL wins, and it is C
      {{{"LC_MESSAGES", "pt_BR@euro"}, {"LANG", "de_DE"}}, {"pt"}},
      {{{"LANGUAGE", "en_GB:fr:DE-at:en_GB"}, {"LANG", "it_IT"}}, {"en", "fr", "de", "en"}},
      {{{"LANGUAGE", ""}, {"LANG", "sv_SE"}}, {"sv"}},
      {{{"LANGUAGE", "::"}, {"LANG", "sv_SE"}}, {"sv"}},
      {{{"LANG", ""}, {"LC_ALL", ""}}, {"en"}},
  };
  // Codes are cut down to the lowercase language, and order and repeats are kept:
  // "en_GB:fr:DE-at:en_GB" gives en, fr, de, en.
  for (const auto& c : cases) EXPECT_EQ(preferredLanguages(env(c.vars)), c.expected);
  EXPECT_EQ(preferredLanguages(nullptr), std::vector<std::string>{"en"});
}

TEST(Language, Territories) {
  struct Case {
    const char* locale;
    std::optional<std::string> region;
  } cases[] = {{"en_GB", "GB"},       {"en_GB.UTF-8", "GB"},   {"de-at", "AT"},
               {"zh_Hant_TW", "TW"},  {"fr", std::nullopt},    {"C.UTF-8", std::nullopt},
               {"sr_RS@latin", "RS"}, {"es_419", std::nullopt}};
  // The region is a two-letter part in either case, returned in capitals. The script in
  // "zh_Hant_TW" is passed over, and the number in "es_419" does not count.
  for (const auto& c : cases) EXPECT_EQ(territory(c.locale), c.region) << c.locale;
}

TEST(Language, LegacyCodesAndCld2) {
  EXPECT_EQ(currentCode("iw"), "he");
  EXPECT_EQ(currentCode("jw"), "jv");
  EXPECT_EQ(currentCode("no"), "nb");
  EXPECT_EQ(currentCode("fr"), "fr");

  const auto french = cld2Recognizer()(
      "Bonjour à tous, nous sommes heureux de vous annoncer que la réunion aura lieu demain "
      "matin dans la grande salle du premier étage. Merci de venir à l'heure.");
  ASSERT_TRUE(french);
  EXPECT_EQ(french->code, "fr");
  EXPECT_GT(french->probability, 0.8);
  EXPECT_LE(french->probability, 1.0);

  const auto hebrew = cld2Recognizer()(
      "שלום לכולם, אנחנו שמחים להודיע שהפגישה תתקיים מחר בבוקר באולם הגדול בקומה הראשונה.");
  ASSERT_TRUE(hebrew);
  // CLD2 itself reports Hebrew under the old code "iw", so this also proves that results go
  // through the mapping to current codes.
  EXPECT_EQ(hebrew->code, "he");

  for (const char* noise : {"", "1234 5678", "\xff\xfe\xfd"}) {
    const auto guess = cld2Recognizer()(noise);
    // Either no guess or a guess with probability 0 is accepted for text that has no clear
    // language.
    if (guess) {
      EXPECT_EQ(guess->probability, 0) << guess->code;
    }
  }
}

}  // namespace
}  // namespace kelvo::language
