// A believable, fully determined history of context events for demonstrations and for
// exercising the learners without a real history: weekdays at a desk with an external
// monitor on the home network (a stand-up call at 9:30, the project "kelvo" in Xcode, the
// terminal and the browser), weekends on a café network with the laptop, evenings reading.
//
// Pure functions; the two display sets are built once and safe to share between threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Context/ContextModel.h"
#include "Platform/Calendar.h"

namespace kelvo::ContextSeed {

// "LG UltraFine#5b1c" and "builtin"; the built-in display alone.
const DisplaySet& desk();
const DisplaySet& laptop();

// The events of the `days` days before the day of `now` (today excluded), oldest first, in
// the calendar's zone; weekend days (as the calendar's locale counts them) follow the weekend
// schedule. Nothing when `days` is below 1; a day the calendar cannot compute is left out.
std::vector<ContextEvent> demo(Date now, const calendar::Calendar& calendar, std::int64_t days,
                               std::string_view home);

}  // namespace kelvo::ContextSeed
