// The JSON form of a workspace rule, for the file that holds the rules. Only .cpp files
// include this header (it brings in RecordJson).
#pragma once

#include "Platform/RecordJson.h"
#include "Workspaces/WorkspaceRule.h"

namespace kelvo::workspacerulejson {

recordjson::Out write(const WorkspaceRule& rule);
// Strict: all five keys are required. Throws recordjson::DecodeError.
WorkspaceRule read(const recordjson::In& value);

}  // namespace kelvo::workspacerulejson
