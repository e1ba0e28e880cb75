/*
 * Exercises a checklist of three steps that keeps a set of done steps and a flag for whether
 * finishing was celebrated. mark adds a step and answers true on the one call that finds the set
 * complete and the flag still unset; that call also sets the flag, so later marks answer false.
 * decode and encoded carry both fields through JSON, and decode gives nothing when either field is
 * missing or malformed.
 */
#include "Ship/FirstWeekChecklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using ChecklistStep = FirstWeekChecklist::Step;

TEST(FirstWeekChecklist, MarkingTheSameStepTwiceCountsOnce) {
  FirstWeekChecklist checklist;
  EXPECT_FALSE(checklist.isComplete());
  EXPECT_FALSE(checklist.mark(ChecklistStep::search));
  EXPECT_FALSE(checklist.mark(ChecklistStep::search));
  EXPECT_EQ(checklist.done, std::set<ChecklistStep>{ChecklistStep::search});
  EXPECT_FALSE(checklist.celebrated);
}

TEST(FirstWeekChecklist, CelebratesOnceInEveryOrder) {
  // std::next_permutation stops when it wraps round to ascending order, so the loop covers all six
  // orders only if allSteps lists the steps by ascending enum value.
  std::array<ChecklistStep, 3> order = FirstWeekChecklist::allSteps;
  do {
    FirstWeekChecklist checklist;
    std::vector<bool> marks;
    for (ChecklistStep step : order) marks.push_back(checklist.mark(step));
    EXPECT_EQ(marks, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(checklist.isComplete());
    for (ChecklistStep step : FirstWeekChecklist::allSteps) EXPECT_FALSE(checklist.mark(step));
    EXPECT_TRUE(checklist.celebrated);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FirstWeekChecklist, StoredCompleteButUncelebratedCelebratesOnNextMark) {
  auto checklist = FirstWeekChecklist::decode(
      R"({"done": ["search", "recentShots", "windowSnap"], "celebrated": false})");
  ASSERT_TRUE(checklist);
  EXPECT_TRUE(checklist->isComplete());
  // recentShots is already in the set, so the answer has to come from completeness and the flag,
  // not from whether the step is new.
  EXPECT_TRUE(checklist->mark(ChecklistStep::recentShots));
  EXPECT_TRUE(checklist->celebrated);
  EXPECT_FALSE(checklist->mark(ChecklistStep::search));
}

TEST(FirstWeekChecklist, DocumentsThatDoNotRead) {
  const char* const bad[] = {
      R"({"done": ["search", "snap"], "celebrated": false})",  // not a raw text
      R"({"done": ["Search"], "celebrated": false})",          // case matters
      R"({"done": ["search"]})",                               // "celebrated" missing
      R"({"celebrated": true})",                               // "done" missing
      R"({"done": "search", "celebrated": false})",            // not an array
      R"({"done": [1], "celebrated": false})",
      R"({"done": [], "celebrated": 0})",
      R"({"done": [], "celebrated": null})",
      R"([])",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(FirstWeekChecklist::decode(text)) << text;
}

TEST(FirstWeekChecklist, RoundTripAndDuplicates) {
  auto read = FirstWeekChecklist::decode(
      R"({"celebrated": true, "done": ["windowSnap", "search", "windowSnap"]})");
  ASSERT_TRUE(read);
  // The second windowSnap collapses in the set, and the encoded list no longer follows the order
  // of the input.
  EXPECT_EQ(read->done,
            (std::set<ChecklistStep>{ChecklistStep::search, ChecklistStep::windowSnap}));
  EXPECT_TRUE(read->celebrated);
  EXPECT_EQ(read->encoded(), R"({"celebrated":true,"done":["search","windowSnap"]})");
  EXPECT_EQ(FirstWeekChecklist::decode(read->encoded()), read);
  EXPECT_EQ(FirstWeekChecklist::decode(FirstWeekChecklist().encoded()), FirstWeekChecklist());
}

}  // namespace
}  // namespace kelvo
