// The JSON form of the workspace records, for the files that hold them. Only .cpp files
// include this header (it brings in RecordJson).
#pragma once

#include <vector>

#include "Platform/RecordJson.h"
#include "Workspaces/Workspace.h"

namespace kelvo::workspacejson {

recordjson::Out write(const Workspace& workspace, const recordjson::Options& options);
// Lenient towards missing keys (see Workspace.h); throws recordjson::DecodeError for a present
// value that is wrong. `now` stands for a missing "createdAt".
Workspace read(const recordjson::In& value, const recordjson::Options& options, Date now);

// The list under `key` of `object`, each element read by `read`; a missing key is an empty list.
// One element that does not read fails the whole list (the caller's whole file): none is skipped.
template <class T, class Read>
std::vector<T> readList(const recordjson::In& object, const char* key, Read&& read) {
  std::vector<T> items;
  const recordjson::In* list = recordjson::optional(object, key);
  if (!list) return items;
  recordjson::requireArray(*list);
  items.reserve(list->size());
  for (const auto& item : *list) items.push_back(read(item));
  return items;
}

}  // namespace kelvo::workspacejson
