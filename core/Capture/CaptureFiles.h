// Telling fresh screen captures from other files in a watched folder, and hiding paths that
// lie in folders out of reach.
//
// `CaptureFiles` decides from a file's name, its creation time and, only when nothing else
// settles it, the system's own screen-capture flag. `OfflineFolders` hides paths inside
// folders the user marked unavailable and on volumes that are not mounted. The caller
// supplies every fact from the file system. Pure functions, safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

namespace CaptureFiles {

// The extended attribute by which the system marks a file as a screen capture.
inline constexpr std::string_view screenCaptureAttribute =
    "com.apple.metadata:kMDItemIsScreenCapture";

// Whether `fileName` is a capture created after `since`: never a "_redacted" or "_edited"
// copy; a capture tool's name settles it; otherwise a name with a timestamp asks
// `flaggedAsCapture`, which is called only then.
bool isFreshCapture(std::string_view fileName, Date created, Date since,
                    const std::function<bool()>& flaggedAsCapture,
                    const std::vector<std::string>& extraPrefixes);

// The name without its extension equals a prefix or starts with it and a blank (the built-in
// "Screenshot", "Screen Shot", "CleanShot" and the user's non-empty ones), or starts like
// "SCR-20250102-abcd".
bool hasCaptureToolName(std::string_view fileName, const std::vector<std::string>& extraPrefixes);
bool hasCaptureTimestamp(std::string_view fileName);
bool isDerivative(std::string_view fileName);

}  // namespace CaptureFiles

namespace OfflineFolders {

// True for a path inside an unavailable folder, or under /Volumes/<name>/ when that volume's
// mount point does not exist (asked through `exists`).
bool hides(std::string_view path, const std::vector<std::string>& unavailable,
           const std::function<bool(const std::string&)>& exists);

}  // namespace OfflineFolders

}  // namespace kelvo
