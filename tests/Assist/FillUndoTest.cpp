/*
 * Checks how a snapshot of filled fields remembers old values and decides which of them may be put
 * back. Fills are recorded as an id with the value before and after; restorePlan then compares the
 * values now in the form with the recorded ones and sorts the ids into restore and skipped. A last
 * test covers how a fill item becomes the value to write.
 */
#include "Assist/FillUndo.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

FieldValue text(std::string s) {
  return FieldValue::text(std::move(s));
}
FieldValue ticked(bool b) {
  return FieldValue::boolean(b);
}

TEST(FillUndo, Record) {
  FillSnapshot snapshot(1000);
  EXPECT_EQ(snapshot.takenAt(), 1000);
  // A fill that changes nothing leaves no entry.
  snapshot.record(1, text("same"), text("same"));
  EXPECT_TRUE(snapshot.isEmpty());

  snapshot.record(1, text(""), text("a"));
  snapshot.record(2, ticked(false), ticked(true));
  // A second fill of field 1 merges into its entry: the oldest "before" stays and the newest
  // "after" replaces "a", giving "" to "ab".
  snapshot.record(1, text("a"), text("ab"));
  ASSERT_EQ(snapshot.entries().size(), 2u);
  EXPECT_EQ(snapshot.entries()[0], (FillSnapshot::Entry{1, text(""), text("ab")}));

  // Written back to its old value: the entry stays, restoring that same value.
  snapshot.record(1, text("ab"), text(""));
  EXPECT_EQ(snapshot.entries()[0], (FillSnapshot::Entry{1, text(""), text("")}));
  EXPECT_EQ(snapshot.restorePlan({{1, text("")}, {2, ticked(true)}}).restore,
            (std::vector<std::pair<std::int64_t, FieldValue>>{{1, text("")}, {2, ticked(false)}}));

  // Forgetting an id that was never recorded changes nothing.
  snapshot.forget(7);
  EXPECT_EQ(snapshot.entries().size(), 2u);
  snapshot.forget(1);
  snapshot.forget(2);
  EXPECT_TRUE(snapshot.isEmpty());
}

TEST(FillUndo, RestorePlan) {
  FillSnapshot snapshot(0);
  snapshot.record(1, text("old"), text("ab"));
  snapshot.record(2, text("old"), text("ab"));
  snapshot.record(3, ticked(false), ticked(true));
  snapshot.record(4, ticked(false), ticked(true));
  snapshot.record(5, text("x"), text("y"));
  snapshot.record(6, text("x"), text("1"));
  const FillSnapshot::RestorePlan plan = snapshot.restorePlan({
      {1, text(" ab\n")},  // the same after trimming: restored
      {2, text("abc")},    // the user typed on: skipped
      {3, ticked(true)},   // still ticked: restored
      {4, ticked(false)},  // unticked by the user: skipped
      {6, ticked(true)},   // a box where a text was: skipped
  });                      // 5 disappeared: skipped
  EXPECT_EQ(plan.restore, (std::vector<std::pair<std::int64_t, FieldValue>>{{1, text("old")},
                                                                            {3, ticked(false)}}));
  // Field 5 is reported as skipped, in its recorded place, although the values passed in don't
  // mention it.
  EXPECT_EQ(plan.skipped, (std::vector<std::int64_t>{2, 4, 5, 6}));
}

// Only the checkbox kind turns words into a boolean: "On" ticks it whatever its case, and an
// unknown word such as "maybe" leaves it unticked. The combo box keeps "yes" as text, and text
// keeps its outer spaces.
TEST(FillUndo, Wanted) {
  auto item = [](FormField::Kind kind, std::string value) {
    FillItem i;
    i.kind = kind;
    i.value = std::move(value);
    return i;
  };
  EXPECT_EQ(FieldValue::wanted(item(FormField::Kind::checkbox, "maybe")), ticked(false));
  EXPECT_EQ(FieldValue::wanted(item(FormField::Kind::checkbox, "On")), ticked(true));
  EXPECT_EQ(FieldValue::wanted(item(FormField::Kind::text, " x ")), text(" x "));
  EXPECT_EQ(FieldValue::wanted(item(FormField::Kind::comboBox, "yes")), text("yes"));
}

}  // namespace
}  // namespace kelvo
