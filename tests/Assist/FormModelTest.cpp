/*
 * Checks the small rules of the form model: the name shown for a field, the level given to a
 * confidence, the strings that stand for enum values, and whether a field may be filled at all.
 * Each test builds its own fields or items and sets just the members its rule depends on. The last
 * test joins the model to the secret-word rules, since fillable has to refuse fields whose label
 * or identifier names a secret.
 */
#include "Assist/FillSafety.h"
#include "Assist/FormModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

FormField field(std::int64_t id, FormField::Kind kind = FormField::Kind::text) {
  FormField f;
  f.id = id;
  f.kind = kind;
  return f;
}

TEST(FormModel, DisplayName) {
  struct Case {
    std::string name;
    FormField field;
    std::string expected;
  };
  // Starts from id 0 and lets the row set only the texts it is about, so a row that wrongly fell
  // through to the last resort would show "Field 1".
  auto with = [](auto set) {
    FormField f = field(0);
    set(f);
    return f;
  };
  // The first text that isn't blank wins, and only then is it cleaned. So "   " falls through to
  // the placeholder, while "*:" is chosen, cleaned to nothing and gives an empty name. With no
  // text at all the name is the id plus one; for the largest id that sum no longer fits in 64
  // signed bits, so it must not be computed in that type.
  const std::vector<Case> cases = {
      {"label decoration", with([](FormField& f) { f.label = "  Email address: *"; }),
       "Email address"},
      {"identifier", with([](FormField& f) { f.identifier = "billing_zipCode"; }),
       "Billing zip code"},
      {"blank label", with([](FormField& f) {
         f.label = "   ";
         f.placeholder = "Your name";
       }),
       "Your name"},
      {"nearby text", with([](FormField& f) {
         f.nearbyText = {"Arrival", "Other"};
       }),
       "Arrival"},
      {"help last", with([](FormField& f) { f.help = "Help text"; }), "Help text"},
      {"cleaned to nothing", with([](FormField& f) {
         f.label = "*:";
         f.placeholder = "Later";
       }),
       ""},
      {"nothing", field(4), "Field 5"},
      {"negative id", field(-5), "Field -4"},
      {"largest id", field(std::numeric_limits<std::int64_t>::max()), "Field 9223372036854775808"},
      {"smallest id", field(std::numeric_limits<std::int64_t>::min()),
       "Field -9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field.displayName(), c.expected) << c.name;
}

TEST(FormModel, Level) {
  auto level = [](double confidence) {
    FillItem item;
    item.confidence = confidence;
    return item.level();
  };
  // Both limits are inclusive: 0.75 is already high and 0.5 already medium.
  EXPECT_EQ(level(0.75), FillItem::Level::high);
  EXPECT_EQ(level(0.7499), FillItem::Level::medium);
  EXPECT_EQ(level(0.5), FillItem::Level::medium);
  EXPECT_EQ(level(0.4999), FillItem::Level::low);
  // Every ordered comparison with NaN is false, so low has to be the result when no limit is
  // reached, not the result of a "less than" test.
  EXPECT_EQ(level(std::nan("")), FillItem::Level::low);
  EXPECT_EQ(toString(FillItem::Level::medium), "Medium");
  EXPECT_EQ(fillItemLevelFromString("High"), FillItem::Level::high);
  EXPECT_EQ(fillItemLevelFromString("high"), std::nullopt);
}

TEST(FormModel, RawValues) {
  // The kinds are listed by hand; a new one is not covered until it is added here.
  for (auto kind : {FormField::Kind::text, FormField::Kind::textArea, FormField::Kind::comboBox,
                    FormField::Kind::checkbox, FormField::Kind::secure}) {
    EXPECT_EQ(formFieldKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(toString(FormField::Kind::textArea), "textArea");
  // Reading is exact about case and gives nullopt for an unknown string, with no default.
  EXPECT_EQ(formFieldKindFromString("TextArea"), std::nullopt);
  EXPECT_EQ(toString(ExtractedPair::Origin::inferred), "inferred");
  EXPECT_EQ(extractedPairOriginFromString("derived"), ExtractedPair::Origin::derived);
  EXPECT_EQ(toString(FillItem::Source::onDevice), "onDevice");
  EXPECT_EQ(fillItemSourceFromString("claude"), FillItem::Source::claude);
  EXPECT_EQ(fillItemSourceFromString(""), std::nullopt);
}

TEST(FormModel, FillableRefusesSecretFields) {
  struct Case {
    std::string name;
    FormField::Kind kind;
    std::optional<std::string> label;
    std::optional<std::string> identifier;
    bool fillable;
  };
  using K = FormField::Kind;
  // The secure kind is refused even under a harmless label such as "Name". For the text, text area
  // and combo box kinds the words decide, whereas a checkbox is exempt from them.
  const std::vector<Case> cases = {
      {"plain text", K::text, "Guest name", std::nullopt, true},
      {"secure", K::secure, "Name", std::nullopt, false},
      {"PIN", K::text, "PIN", std::nullopt, false},
      {"one-time code", K::text, "One-time code", std::nullopt, false},
      {"API key in a text area", K::textArea, "API key", std::nullopt, false},
      {"combo box", K::comboBox, std::nullopt, "securityCode", false},
      {"checkbox stays fillable", K::checkbox, "Show password", std::nullopt, true},
      // Accepted cost of refusing secrets by words: a pass number reads as "pass".
      {"boarding pass", K::text, "Boarding pass number", std::nullopt, false},
      {"passport", K::text, "Passport number", std::nullopt, true},
  };
  for (const Case& c : cases) {
    FormField f = field(1, c.kind);
    f.label = c.label;
    f.identifier = c.identifier;
    EXPECT_EQ(f.fillable(), c.fillable) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
