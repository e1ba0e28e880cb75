// How every launcher file is encoded: sorted keys, pretty-printed, dates as ISO 8601 UTC in
// whole seconds. Included by .cpp files only (it brings in the record JSON layer).
#pragma once

#include "Platform/RecordJson.h"

namespace kelvo::LauncherFiles {

inline const recordjson::Options kJSON{recordjson::DateForm::iso8601,
                                       recordjson::Layout::prettySorted};

}  // namespace kelvo::LauncherFiles
