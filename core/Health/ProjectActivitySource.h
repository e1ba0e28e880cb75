// The question the storage view asks before it offers to clear a project's build folders:
// when was this project folder last worked on? Sources answer from the file system or from
// what the assistant has learned of the user's projects.
#pragma once

#include <optional>
#include <string>

#include "Platform/Calendar.h"

namespace kelvo {

struct ProjectActivitySource {
  // When the project at `projectAddress` (the folder's "file://" address) was last active, or
  // nothing when this source cannot tell. Called from background tasks: adopters must be
  // safe to call from any thread.
  virtual std::optional<Date> lastActive(const std::string& projectAddress) const = 0;
  virtual ~ProjectActivitySource() = default;
};

}  // namespace kelvo
