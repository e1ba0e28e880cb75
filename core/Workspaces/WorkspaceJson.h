// The JSON form of the workspace records, for the files that hold them. Only .cpp files
// include this header (it brings in RecordJson).
#pragma once

#include "Platform/RecordJson.h"
#include "Workspaces/Workspace.h"

namespace kelvo::workspacejson {

recordjson::Out write(const Workspace& workspace, const recordjson::Options& options);
// Lenient towards missing keys (see Workspace.h); throws recordjson::DecodeError for a present
// value that is wrong. `now` stands for a missing "createdAt".
Workspace read(const recordjson::In& value, const recordjson::Options& options, Date now);

}  // namespace kelvo::workspacejson
