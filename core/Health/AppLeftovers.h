// What an app left in the user's Library folder: found by its bundle identifier with one
// matching rule per folder, or by its names in three folders; and the two cleanup scopes
// under which those files and the app itself may go to the Trash.
//
// Pure functions over the `files::FileSystem` given; safe from any thread. Finding only
// lists folders; nothing is changed here.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Health/CleanupSafety.h"
#include "Platform/FileSystem.h"

namespace kelvo {

namespace AppLeftovers {

enum class Match {
  exact,
  exactOrSuffixed,
  groupSuffix,
  plist,
  byHost,
  savedState,
  cookies,
  launchAgent
};

const std::vector<std::pair<std::string, Match>>& locations();
const std::set<std::string, std::less<>>& sharedVendorFolders();

bool isSafeBundleID(std::string_view bundleID);
bool matches(std::string_view entry, std::string_view bundleID, Match rule);
std::vector<std::string> find(std::string_view bundleID, const std::string& library,
                              const files::FileSystem& fileSystem);
std::vector<std::string> findByName(const std::vector<std::string>& names,
                                    const std::string& library,
                                    const files::FileSystem& fileSystem);
CleanupScope scope(const std::string& home);
CleanupScope appScope(const std::string& home);

}  // namespace AppLeftovers

}  // namespace kelvo
