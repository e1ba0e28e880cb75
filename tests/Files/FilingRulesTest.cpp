/*
 * Checks how saved filing rules are laid over the built-in ones and how rules are written to and
 * read from JSON. Merging keeps the order and number of the defaults and swaps in a saved rule
 * where its kind matches. Decoding is strict about the required fields and their types, and yields
 * nullopt rather than a partly filled rule.
 */
#include "Files/FilingRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(FilingRule, MergesSavedRulesOverTheDefaults) {
  const auto& defaults = FilingRule::defaults();
  // Asserted first, because the positions used below, 0 for invoice and 3 for image, rely on this
  // list.
  ASSERT_EQ(defaults.size(), 9u);
  EXPECT_EQ(FilingRule::merged({}), defaults);

  auto merged = FilingRule::merged({FilingRule(DownloadKind::invoice, false, "~/x", false)});
  auto expected = defaults;
  // The saved rule takes the place of its default instead of being appended.
  expected[0] = FilingRule(DownloadKind::invoice, false, "~/x", false);
  EXPECT_EQ(merged, expected);

  // The first of two rules of a kind wins; a rule for `other` never comes through.
  merged = FilingRule::merged({FilingRule(DownloadKind::other, true, "~/Other", true),
                               FilingRule(DownloadKind::image, false, "~/A", true),
                               FilingRule(DownloadKind::image, true, "~/B", false)});
  expected = defaults;
  expected[3] = FilingRule(DownloadKind::image, false, "~/A", true);
  EXPECT_EQ(merged, expected);
  for (const FilingRule& rule : merged) EXPECT_NE(rule.kind, DownloadKind::other);
  EXPECT_EQ(merged[3].id(), DownloadKind::image);
}

TEST(FilingRule, StoredForm) {
  const FilingRule rule(DownloadKind::receipt, true, "~/Documents/Receipts/{year}", true);
  EXPECT_EQ(
      rule.encoded(),
      R"({"kind":"receipt","enabled":true,"destination":"~/Documents/Receipts/{year}","rename":true})");
  EXPECT_EQ(FilingRule::decode(rule.encoded()), rule);
  EXPECT_EQ(FilingRule::decodeList(FilingRule::encodeList(FilingRule::defaults())),
            FilingRule::defaults());
  // Field order does not matter and an unknown field is ignored.
  EXPECT_EQ(FilingRule::decode(
                R"({"rename":false,"extra":1,"destination":"","enabled":true,"kind":"code"})"),
            FilingRule(DownloadKind::code, true, "", false));

  // Keys and kind names are case-sensitive, and values are not converted: 1 is not accepted for
  // true, nor null for an empty destination.
  const char* refused[] = {
      R"({"kind":"image","enabled":true,"destination":"~/Pictures"})",  // no "rename"
      R"({"kind":"Image","enabled":true,"destination":"~/Pictures","rename":false})",
      R"({"kind":"image","enabled":1,"destination":"~/Pictures","rename":false})",
      R"({"kind":"image","enabled":true,"destination":null,"rename":false})",
      R"({"Kind":"image","enabled":true,"destination":"","rename":false})",
      R"(["image"])",
      "",
  };
  for (const char* text : refused) EXPECT_EQ(FilingRule::decode(text), std::nullopt) << text;
  // A list decodes whole or not at all.
  EXPECT_EQ(
      FilingRule::decodeList(
          R"([{"kind":"image","enabled":true,"destination":"","rename":false},{"kind":"x"}])"),
      std::nullopt);
  // An empty list is a valid value, distinct from the nullopt that marks unreadable text.
  EXPECT_EQ(FilingRule::decodeList("[]"), std::vector<FilingRule>{});
}

}  // namespace
}  // namespace kelvo
