/*
 * Checks the compare that ignores case but not accents, and the strict order built on it. The
 * table fixes the sign for single pairs, including odd locale names and ill-formed bytes. The sort
 * test then puts one mixed list in order under English and Swedish and holds it against
 * written-out lists. The thread test asks for both locales at once on a pair they order in
 * opposite ways, so an answer from the wrong locale shows up.
 */
#include "Platform/Collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::collation {
namespace {

// The pair "z" and "ö" shows what the locale decides: Swedish puts ö after z, giving -1, while
// English files it with o, giving 1. The bare language, the hyphen form and the underscore form
// must all lead to Swedish. An empty or unknown locale name must still yield an order.
TEST(CollationTest, ComparesIgnoringCaseButNotAccents) {
  struct Case {
    const char* a;
    const char* b;
    const char* locale;
    // The expected sign; the size of the result is not checked here.
    int order;
  } cases[] = {
      {"a", "A", "en", 0},
      {"Straße", "STRASSE", "de", 1},  // "ß" and "ss" differ at the second level
      {"a", "á", "en", -1},
      {"z", "ö", "en", 1},
      {"z", "ö", "sv", -1},
      {"z", "ö", "sv-SE", -1},
      {"z", "ö", "sv_SE", -1},
      {"b10", "b9", "en", -1},
      {"", "a", "en", -1},
      {"a", "b", "", -1},
      {"a", "b", "no-such-locale-@@", -1},
      {"\xff", "\xef\xbf\xbd", "en", 0},  // an ill-formed byte compares as U+FFFD
  };
  for (const auto& c : cases) {
    int order = localizedCaseInsensitive(c.a, c.b, c.locale);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b << " " << c.locale;
  }
  // "A" and "a" tie in the compare, so the less-than falls back on code points: U+0041 comes
  // before U+0061. Equal texts must be less in neither direction, or std::sort would have no valid
  // predicate.
  EXPECT_TRUE(lessCaseInsensitive("A", "a", "en"));
  EXPECT_FALSE(lessCaseInsensitive("a", "A", "en"));
  EXPECT_FALSE(lessCaseInsensitive("a", "a", "en"));
}

// Expected orders from Node's Intl.Collator(locale, {sensitivity: "accent"}) with ties broken
// by code point, over texts of the Basic Multilingual Plane.
const std::vector<std::string> kMixed = {"Zebra",
                                         "zebra",
                                         "Äpfel",
                                         "apfel",
                                         "Öl",
                                         "ol",
                                         "Ølberg",
                                         "Éclair",
                                         "eclair",
                                         "ECLAIR",
                                         "Åsa",
                                         "ask",
                                         "Ödla",
                                         "z",
                                         "a",
                                         "b10",
                                         "b9",
                                         "Bé",
                                         "be",
                                         "Be",
                                         "ångström",
                                         "Angstrom",
                                         "com.Apple.Mail",
                                         "com.apple.mail",
                                         "/Users/a/Clients"};
// Accented letters stand among their base letters here: "Ödla" comes before "ol" because d
// precedes l, and "Ølberg" follows "Öl". Digits are taken one by one, so "b10" precedes "b9".
const std::vector<std::string> kEnglish = {"/Users/a/Clients",
                                           "a",
                                           "Angstrom",
                                           "ångström",
                                           "apfel",
                                           "Äpfel",
                                           "Åsa",
                                           "ask",
                                           "b10",
                                           "b9",
                                           "Be",
                                           "be",
                                           "Bé",
                                           "com.Apple.Mail",
                                           "com.apple.mail",
                                           "ECLAIR",
                                           "eclair",
                                           "Éclair",
                                           "Ödla",
                                           "ol",
                                           "Öl",
                                           "Ølberg",
                                           "z",
                                           "Zebra",
                                           "zebra"};
// The same texts, with the Swedish letters after z in the order å, ä, ö; Ø is filed with ö. É is
// no letter of its own there, so "Éclair" stays beside "eclair".
const std::vector<std::string> kSwedish = {"/Users/a/Clients",
                                           "a",
                                           "Angstrom",
                                           "apfel",
                                           "ask",
                                           "b10",
                                           "b9",
                                           "Be",
                                           "be",
                                           "Bé",
                                           "com.Apple.Mail",
                                           "com.apple.mail",
                                           "ECLAIR",
                                           "eclair",
                                           "Éclair",
                                           "ol",
                                           "z",
                                           "Zebra",
                                           "zebra",
                                           "ångström",
                                           "Åsa",
                                           "Äpfel",
                                           "Ödla",
                                           "Öl",
                                           "Ølberg"};

TEST(CollationTest, SortsAsBrowsersDo) {
  for (const auto& [locale, expected] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"en", kEnglish},
                                                                     {"sv", kSwedish}}) {
    // A fresh copy for each locale, so the second sort does not start from the result of the
    // first.
    std::vector<std::string> sorted = kMixed;
    // std::sort is not stable, so texts that tie, such as "Be" and "be", could come out either
    // way. The tie-break inside the less-than leaves one possible order for the expected list.
    std::sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
      return lessCaseInsensitive(a, b, locale);
    });
    EXPECT_EQ(sorted, expected) << locale;
  }
}

TEST(CollationTest, ServesThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread counts in an element of its own, so plain ints need no lock; they are read after
  // the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Odd threads ask in Swedish and expect -1, even ones in English and expect 1. Unlike the
        // table, this compares the raw result, so the compare has to return exactly these values
        // here.
        if (localizedCaseInsensitive("z", "ö", t % 2 ? "sv" : "en") != (t % 2 ? -1 : 1)) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kelvo::collation
