// The JSON form of the display records, for the records that embed them. Only .cpp files
// include this header (it brings in RecordJson).
#pragma once

#include "Platform/RecordJson.h"
#include "Workspaces/DisplayIdentity.h"

namespace kelvo::displayjson {

recordjson::Out write(const DisplayModeSpec& mode);
recordjson::Out write(const DisplayInfo& display);
// Throw recordjson::DecodeError.
DisplayModeSpec readMode(const recordjson::In& value);
DisplayInfo readDisplay(const recordjson::In& value);

}  // namespace kelvo::displayjson
