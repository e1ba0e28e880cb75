/*
 * Checks how pairs extracted from a document are scored against form fields, how the scores and a
 * model's answers become a fill plan, and which nearby text serves as a field's label. The plan
 * tests build on the scores pinned in the first test: 0.92 for the same concept and 0.45 for a
 * related one, with an item enabled from 0.5 upwards. Plans are read by index, so they also pin
 * the order of the items.
 */
#include "Assist/FieldMatcher.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Kind = FormField::Kind;
using Origin = ExtractedPair::Origin;
using Source = FillItem::Source;

// The id is passed in because it matters to the plan: model answers are keyed by it and ties are
// settled by it.
FormField labelled(std::int64_t id, std::string label, Kind kind = Kind::text) {
  FormField f;
  f.id = id;
  f.kind = kind;
  f.label = std::move(label);
  return f;
}

ExtractedPair pair(std::string key, std::string value, Origin origin = Origin::labeled) {
  return {std::move(key), std::move(value), origin, std::nullopt};
}

TEST(FieldMatcher, Score) {
  struct Case {
    std::string name;
    FormField field;
    ExtractedPair pair;
    double score;
  };
  FormField byPlaceholder;
  byPlaceholder.id = 1;
  byPlaceholder.placeholder = "Email";
  FormField byHelp;
  byHelp.id = 2;
  byHelp.help = "Email";
  // A score is a product of factors. The same concept gives 0.92, times 1.05 for a value shaped
  // like an email (0.966) or 0.3 for one that is not (0.276). Without a concept, shared words
  // decide: "Favourite colour" against "Colour" is 2 × 1 / (2 + 1) × 0.85, about 0.567. "The" and
  // "Your" are not counted, but "to" is, which makes the divisor 4 for "Agree to terms". The last
  // factor of 0.2 is for a checkbox value that is neither yes nor no.
  const std::vector<Case> cases = {
      {"same concept, good shape", labelled(1, "Email"), pair("E-mail", "a@b.co"), 0.966},
      {"same concept, bad shape", labelled(1, "Email"), pair("E-mail", "call me"), 0.276},
      {"related concepts", labelled(1, "First name"), pair("Name", "Ann"), 0.45},
      {"inferred", labelled(1, "Phone"), pair("Phone", "555 123 4567", Origin::inferred),
       std::min(1.0, 0.92 * 0.9 * 1.03)},
      {"placeholder weight", byPlaceholder, pair("Email", "a@b.co"), 0.92 * 0.92 * 1.05},
      {"help weight", byHelp, pair("Email", "a@b.co"), 0.7 * 0.92 * 1.05},
      {"words without concept", labelled(1, "Favourite colour"), pair("Colour favourite", "red"),
       0.85},
      {"half the words", labelled(1, "Favourite colour"), pair("Colour", "red"),
       2.0 * 1 / 3 * 0.85},
      {"stop words ignored", labelled(1, "The colour"), pair("Your colour", "red"), 0.85},
      {"checkbox unreadable", labelled(1, "Agree to terms", Kind::checkbox), pair("Agree", "maybe"),
       2.0 * 1 / 4 * 0.85 * 0.2},
      {"nothing alike", labelled(1, "City"), pair("Colour", "red"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(FieldMatcher::score(c.field, c.pair), c.score, 1e-9) << c.name;
  }
}

TEST(FieldMatcher, Truthy) {
  // Three outcomes: yes, no and unreadable. An empty text is a plain no, while "maybe" gives
  // nullopt, which lets the caller leave the checkbox undecided.
  const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
      {"  TRUE ", true},     {"", false}, {"Off", false},   {"maybe", std::nullopt},
      {"\u2713", true},      {"x", true}, {"Agreed", true}, {"none", false},
      {"\n1", std::nullopt},  // line breaks are not trimmed
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(FieldMatcher::truthy(text), value) << text;
}

TEST(FieldMatcher, PlanDerivesFirstAndLastNames) {
  // The last word of the full name becomes the last name and the rest the first name, so "Mary Ann
  // Smith" splits into "Mary Ann" and "Smith" despite the double space.
  const std::vector<FormField> fields = {labelled(1, "First name"), labelled(2, "Last name")};
  const std::vector<FillItem> plan =
      FieldMatcher::plan(fields, {pair("Guest name", "Mary Ann  Smith")}, {}, Source::claude, "");
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].value, "Mary Ann");
  EXPECT_EQ(plan[1].value, "Smith");
  for (const FillItem& item : plan) {
    EXPECT_EQ(item.source, Source::text);
    // A derived item still names the pair it came from. Its confidence, 0.92 × 0.88 = 0.8096,
    // stays below the 0.92 of a pair read directly.
    EXPECT_EQ(item.sourceKey, "Guest name");
    EXPECT_NEAR(item.confidence, 0.8096, 1e-12);
    EXPECT_TRUE(item.enabled);
  }
  // A document with a last name of its own gets no derived pairs.
  const std::vector<FillItem> own =
      FieldMatcher::plan(fields, {pair("Guest name", "Mary Ann Smith"), pair("Last name", "Jones")},
                         {}, Source::claude, "");
  EXPECT_EQ(own[1].value, "Jones");
  EXPECT_EQ(own[0].value, "Mary Ann Smith");  // the full name at 0.45 for want of a first name
  // 0.45 is under the 0.5 threshold, so the value is offered but not switched on.
  EXPECT_FALSE(own[0].enabled);
}

TEST(FieldMatcher, PlanAssignsGreedily) {
  // Two fields scoring alike against one pair: the lower id gets it.
  const std::vector<FillItem> plan = FieldMatcher::plan(
      {labelled(7, "City"), labelled(3, "Town")}, {pair("City", "Lyon")}, {}, Source::claude, "");
  // The items follow the order of the fields, not their ids, so field 7 comes first although field
  // 3 won the pair. A pair is used once, and the field left without one still gets an item, empty
  // and disabled.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].fieldID, 7);
  EXPECT_EQ(plan[0].value, "");
  EXPECT_EQ(plan[0].source, Source::none);
  EXPECT_FALSE(plan[0].enabled);
  EXPECT_EQ(plan[1].value, "Lyon");
  EXPECT_EQ(plan[1].fieldName, "Town");
}

TEST(FieldMatcher, PlanCheckboxesAndSecrets) {
  // The PIN field is an ordinary text field and is recognised by its label. "Show password" also
  // names a secret, but it is a checkbox and must stay in the plan.
  const std::vector<FormField> fields = {labelled(1, "Breakfast", Kind::checkbox),
                                         labelled(2, "Parking", Kind::checkbox),
                                         labelled(3, "Password", Kind::secure), labelled(4, "PIN"),
                                         labelled(5, "Show password", Kind::checkbox)};
  const std::vector<FillItem> plan =
      FieldMatcher::plan(fields,
                         {pair("Breakfast", " Yes "), pair("Parking", "0"), pair("PIN", "1234"),
                          pair("Show password", "yes")},
                         {{4, "1234"}}, Source::claude, "PIN 1234");
  ASSERT_EQ(plan.size(), 3u);  // neither the secure field nor the PIN field
  EXPECT_EQ(plan[0].value, "On");
  EXPECT_EQ(plan[1].value, "Off");
  EXPECT_EQ(plan[2].fieldID, 5);
  EXPECT_EQ(plan[2].value, "On");
  // A checkbox value that cannot be read keeps its item with an empty value, while a secure field,
  // as below, gets no item at all, even with a matching pair.
  EXPECT_TRUE(FieldMatcher::plan({labelled(1, "Maybe", Kind::checkbox)}, {pair("Maybe", "maybe")},
                                 {}, Source::claude, "")[0]
                  .value.empty());
  EXPECT_TRUE(FieldMatcher::plan({labelled(3, "Password", Kind::secure)}, {pair("Password", "x")},
                                 {}, Source::claude, "")
                  .empty());
}

TEST(FieldMatcher, PlanWithModelAnswers) {
  const FormField city = labelled(1, "City");
  struct Case {
    std::string name;
    std::vector<ExtractedPair> pairs;
    std::string answer;
    std::string source;
    std::string value;
    double confidence;
    Source from;
  };
  // An answer equal to the matched value, apart from case and outer white space, raises it to 1.0
  // and keeps the document's spelling. An answer alone counts 0.8 if the source contains it, with
  // case and repeated spaces ignored, and 0.45 if not; with no source there is nothing to check
  // and it keeps 0.8. Since 0.8 is less than 0.92, "Paris" does not displace "Lyon" in the last
  // case.
  const std::vector<Case> cases = {
      {"answer confirms the text match",
       {pair("City", "Lyon")},
       " LYON\n",
       "City: Lyon",
       "Lyon",
       1.0,
       Source::text},
      {"answer found in the source", {}, "Lyon", "we stay in  lyon", "Lyon", 0.8, Source::onDevice},
      {"answer not in the source", {}, "Paris", "we stay in lyon", "Paris", 0.45, Source::onDevice},
      {"no source text", {}, "Paris", "", "Paris", 0.8, Source::onDevice},
      {"blank answer", {pair("City", "Lyon")}, " \n", "x", "Lyon", 0.92, Source::text},
      {"weaker answer keeps the match",
       {pair("City", "Lyon")},
       "Paris",
       "Paris",
       "Lyon",
       0.92,
       Source::text},
  };
  for (const Case& c : cases) {
    const std::vector<FillItem> plan =
        FieldMatcher::plan({city}, c.pairs, {{1, c.answer}}, Source::onDevice, c.source);
    ASSERT_EQ(plan.size(), 1u) << c.name;
    EXPECT_EQ(plan[0].value, c.value) << c.name;
    EXPECT_NEAR(plan[0].confidence, c.confidence, 1e-12) << c.name;
    EXPECT_EQ(plan[0].source, c.from) << c.name;
    EXPECT_EQ(plan[0].enabled, c.confidence >= 0.5) << c.name;
  }
  // An answer exactly as sure as the text match does not replace it: both 0.45.
  const std::vector<FillItem> equal =
      FieldMatcher::plan({labelled(2, "First name")}, {pair("Name", "Ann")}, {{2, "Bob"}},
                         Source::claude, "Ann was here");
  // "Bob" is not in the source and gets 0.45, the same as the related concepts "First name" and
  // "Name". Replacing needs a strictly higher score.
  EXPECT_EQ(equal[0].value, "Ann");
  EXPECT_EQ(equal[0].confidence, 0.45);
  EXPECT_EQ(equal[0].source, Source::text);
}

TEST(NearbyLabel, Pick) {
  // The field spans 200 to 350 across and 100 to 120 down, with y growing downwards. The helpers
  // place a text whose right edge, or bottom edge, lies the given gap away from it.
  const geometry::Rect field(200, 100, 150, 20);
  auto left = [](std::string text, double gap) {
    return NearbyLabel::Candidate{std::move(text), geometry::Rect(200 - gap - 40, 100, 40, 20)};
  };
  auto above = [](std::string text, double gap, double indent = 0) {
    return NearbyLabel::Candidate{std::move(text),
                                  geometry::Rect(200 + indent, 100 - gap - 14, 60, 14)};
  };
  EXPECT_EQ(NearbyLabel::pick(field, {above("Above", 4), left("Left", 30)}, 5),
            (std::vector<std::string>{"Left", "Above"}));  // costs 30 and 32
  EXPECT_EQ(NearbyLabel::pick(field, {left("Far", 221)}, 5), std::vector<std::string>{});
  // A gap of 30 is accepted on the left, yet 29 is too far above, so the two directions have
  // separate limits.
  EXPECT_EQ(NearbyLabel::pick(field, {above("High", 29)}, 5), std::vector<std::string>{});
  EXPECT_EQ(NearbyLabel::pick(field, {left(std::string(61, 'x'), 5)}, 5),
            std::vector<std::string>{});
  // A limit of zero or less gives an empty list, even with a good candidate at hand.
  EXPECT_EQ(NearbyLabel::pick(field, {left(" Name \n", 5)}, 0), std::vector<std::string>{});
  EXPECT_EQ(NearbyLabel::pick(field, {left(" Name \n", 5)}, -3), std::vector<std::string>{});
  EXPECT_EQ(NearbyLabel::pick(field, {left(" Name \n", 5)}, 1), std::vector<std::string>{"Name"});
  EXPECT_EQ(NearbyLabel::pick(field, {above("Indented", 0, 25)}, 5),
            std::vector<std::string>{"Indented"});  // overlaps horizontally
  EXPECT_EQ(NearbyLabel::pick(field, {{"Zero", geometry::Rect(100, 100, 0, 20)}}, 5),
            std::vector<std::string>{});
  // A NaN position compares false with everything and would have no place in an ordering by cost,
  // so such a candidate has to be dropped.
  EXPECT_EQ(NearbyLabel::pick(field, {{"NaN", geometry::Rect(std::nan(""), 100, 10, 20)}}, 5),
            std::vector<std::string>{});
  // Equal costs keep the list's order.
  EXPECT_EQ(NearbyLabel::pick(field, {left("A", 10), left("B", 10)}, 5),
            (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace kelvo
