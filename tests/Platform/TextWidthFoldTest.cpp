/*
 * Checks that width folding touches only full-width and half-width forms, and that integers are
 * grouped with the separators of the named locale.
 */
#include <gtest/gtest.h>

#include "Platform/NumberFormat.h"
#include "Platform/TextFold.h"

namespace kelvo {
namespace {

TEST(TextWidthFoldTest, FoldsWidthOnlyKeepingCaseAndDiacritics) {
  EXPECT_EQ(text::foldWidth("\xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x86\xC3\xA9"),
            "Caf\xC3\xA9");                                    // Ｃａｆé
  EXPECT_EQ(text::foldWidth("\xEF\xBD\xB6"), "\xE3\x82\xAB");  // half-width ｶ to カ
  // NFKC would turn these into "fi" and a spelled-out fraction, so it is too strong a replacement
  // for this fold.
  EXPECT_EQ(text::foldWidth("\xEF\xAC\x81 \xC2\xBD"),
            "\xEF\xAC\x81 \xC2\xBD");  // ligature, fraction kept
  EXPECT_EQ(text::foldWidth("plain ASCII"), "plain ASCII");
  EXPECT_EQ(text::foldWidth(""), "");
}

TEST(TextWidthFoldTest, GroupedIntegersFollowTheLocale) {
  EXPECT_EQ(numberformat::groupedInteger(1234, "en_US"), "1,234");
  EXPECT_EQ(numberformat::groupedInteger(1234, "de_DE"), "1.234");
  // French groups with U+202F, a three-byte no-break space, not with an ASCII space.
  EXPECT_EQ(numberformat::groupedInteger(1234567, "fr_FR"),
            "1\xE2\x80\xAF"
            "234\xE2\x80\xAF"
            "567");
  EXPECT_EQ(numberformat::groupedInteger(0, "en_US"), "0");
  EXPECT_EQ(numberformat::groupedInteger(-5000, "en_US"), "-5,000");
  EXPECT_EQ(numberformat::groupedInteger(999, ""), "999");
}

}  // namespace
}  // namespace kelvo
