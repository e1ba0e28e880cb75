/*
 * Checks two time-based input filters by feeding them made-up timestamps. ChatterFilter drops a
 * press that follows the same key's release too closely, and then swallows the release belonging
 * to it. RepeatFilter tells the first press of a series from the ones that follow quickly.
 */
#include "Input/InputFilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

struct Event {
  bool press;
  int key;
  double at;
  bool delivered;
  std::int64_t dropped;
};

// Runs the events in order through one filter, as each verdict depends on what came before.
// dropped is the running total after the event, not a count for it.
void play(ChatterFilter<int>& filter, const std::vector<Event>& timeline) {
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const Event& e = timeline[i];
    bool delivered = e.press ? filter.down(e.key, e.at) : filter.up(e.key, e.at);
    EXPECT_EQ(delivered, e.delivered) << "event " << i;
    EXPECT_EQ(filter.dropped(), e.dropped) << "event " << i;
  }
}

TEST(ChatterFilter, Timelines) {
  const bool D = true, U = false;
  struct Timeline {
    const char* name;
    std::vector<Event> events;
  };
  // In bounce, the press at 1.010 comes 10 ms after the release and is dropped; its release is
  // swallowed but not counted. The press at 1.040 passes although the swallowed release at 1.025
  // is only 15 ms back, so the wait runs from the delivered release at 1.000. A gap of exactly the
  // threshold passes, as does a press timed before the release.
  const std::vector<Timeline> timelines = {
      {"bounce",
       {{D, 1, 0.9, true, 0},
        {U, 1, 1.000, true, 0},
        {D, 1, 1.010, false, 1},
        {U, 1, 1.015, false, 1},
        {D, 1, 1.020, false, 2},
        {U, 1, 1.025, false, 2},
        {D, 1, 1.040, true, 2}}},
      {"exactly the threshold", {{U, 1, 1.0, true, 0}, {D, 1, 1.0 + 0.03, true, 0}}},
      {"never released", {{D, 1, 5, true, 0}}},
      {"release alone", {{U, 1, 2, true, 0}, {D, 1, 2.01, false, 1}}},
      {"other keys apart", {{U, 1, 1, true, 0}, {D, 2, 1.01, true, 0}, {U, 2, 1.02, true, 0}}},
      {"earlier than the release", {{U, 1, 1, true, 0}, {D, 1, 0.99, true, 0}}},
  };
  for (const Timeline& t : timelines) {
    SCOPED_TRACE(t.name);
    ChatterFilter<int> filter(0.03);
    play(filter, t.events);
  }

  ChatterFilter<std::string> named(0.03);
  EXPECT_TRUE(named.up("a", 1));
  EXPECT_FALSE(named.down("a", 1.01));
  named.reset();
  EXPECT_TRUE(named.up("a", 1.02));  // no longer swallowing
  EXPECT_TRUE(named.down("a", 1.06));
  named.reset();
  EXPECT_TRUE(named.down("a", 1.07));  // release times forgotten
  // reset clears the keys' state but not this count.
  EXPECT_EQ(named.dropped(), 1);
}

TEST(RepeatFilter, FirstPressOfASeries) {
  RepeatFilter filter(0.5);
  struct Press {
    Date at;
    bool first;
  };
  // The gap is measured from the previous press, not from the start of the series: 0.6 is only 0.2
  // after 0.4 and still belongs to it, while 1.2 comes 0.6 later and starts a new one. A time that
  // runs backwards doesn't.
  for (const Press& p : std::vector<Press>{
           {0, true}, {0.2, false}, {0.4, false}, {0.6, false}, {1.2, true}, {1.0, false}}) {
    EXPECT_EQ(filter.firstPress(p.at), p.first) << p.at;
  }
  RepeatFilter early(0.5);
  EXPECT_TRUE(early.firstPress(distantPast + 1));
}

}  // namespace
}  // namespace kelvo
