/*
 * Feeds copies of two responses to one collector and checks which copy survives under each key: a
 * larger output replaces the kept one, a smaller does not.
 */
#include "AI/Usage/UsageCollector.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

UsageEntry entry(Date date, std::int64_t output, std::string model) {
  UsageEntry e;
  e.date = date;
  e.output = output;
  e.input = 1;
  e.model = std::move(model);
  return e;
}

TEST(UsageCollector, KeepsTheLargestOutputOfAStreamedResponse) {
  UsageCollector collector;
  collector.take("m1:r", entry(100, 1, "first"));
  collector.take("m2:r", entry(100, 9, "other"));
  collector.take("m1:r", entry(101, 40, "grown"));
  collector.take("m1:r", entry(102, 12, "smaller"));
  // An equal output also replaces, and brings its date 103 along.
  collector.take("m2:r", entry(103, 9, "tie"));
  auto all = collector.entries(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].model, "grown");
  EXPECT_EQ(all[0].output, 40);
  EXPECT_EQ(all[1].model, "tie");
  // The window looks at the kept entry's own date.
  auto recent = collector.entries(102);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].model, "tie");
}

}  // namespace
}  // namespace kelvo
