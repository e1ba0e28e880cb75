// The wall clock read as a `Date`: the one place the core asks the system what time it is.
//
// Only entry points and the default clocks of stores call it; everything below them takes the
// time as a parameter or an injected clock, so that a test can fix it. The wall clock can be
// stepped, so durations and time-outs are measured on the monotonic clock instead. Safe to
// call from any thread.
#pragma once

#include "Platform/Calendar.h"

namespace kelvo {

// Seconds since 1970-01-01 00:00:00 UTC now, with the fraction the system gives.
Date systemNow();

}  // namespace kelvo
