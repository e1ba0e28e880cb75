// Calendar services beyond Calendar.h that the launcher's calculators need: the list of the
// time-zone database's identifiers, short zone names in US English, and zones of a fixed
// offset.
//
// Pure functions over ICU's data; safe to call from any thread at the same time.
#pragma once

#include "Platform/Calendar.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvo::calendar {

// Every identifier ICU knows, in ICU's order, except the "Etc/" ones (whose "GMT+5" means
// five hours behind, the opposite of what people mean). Old and new names both appear
// ("Asia/Calcutta" and "Asia/Kolkata"). Built once.
const std::vector<std::string>& zoneIdentifiers();

// The short name of `zone` at `date` as US English writes it ("PST", "GMT+9" where the
// locale has none); empty when the date is not representable.
std::string shortZoneName(const TimeZone& zone, Date date);

// The zone `seconds` ahead of GMT (behind when negative), kept to whole minutes; nothing
// of 24 hours or more.
std::optional<TimeZone> fixedOffsetZone(int seconds);

}  // namespace kelvo::calendar
