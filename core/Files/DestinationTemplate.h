// Where a filing rule sends a download, and whether the assistant may file there at all.
//
// `DestinationTemplate` turns a rule's folder template ("~/Documents/Invoices/{client}") into
// one absolute folder path for a download, making client and vendor names safe as folder names;
// `FilingSafety` admits only the home folder and ordinary folders below it. The home folder,
// the tokens and the time zone are arguments: nothing here reads the environment or the disk.
// Pure functions, safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Files/FilingTokens.h"
#include "Platform/Calendar.h"

namespace kelvo {

namespace DestinationTemplate {

// A client or vendor name as one folder name: "/" and ":" become "-", control and format
// characters go, blanks and line breaks at the ends and every leading "." are trimmed, and at
// most 80 characters remain. May be empty. Ill-formed UTF-8 is repaired first.
std::string folderName(std::string_view name);

// The absolute folder the template names for these tokens: "~" and a leading "~/" stand for
// `home`; "{client}" and "{vendor}" become their folder names, "{year}" and "{month}" the
// date's in `timeZone`. A path piece whose token has no value (or an empty one) is dropped
// whole, so the download goes one folder up. Nothing for an empty or relative template. A
// token's value is never read for tokens again (a client named "{year}" stays "{year}").
std::optional<std::string> resolve(std::string_view templateText, const FilingTokens& tokens,
                                   std::string_view home, const calendar::TimeZone& timeZone);

}  // namespace DestinationTemplate

namespace FilingSafety {

// Folders below home whose first piece is one of these are never filed into.
inline constexpr std::array<std::string_view, 2> protectedTopFolders = {"Library", "Applications"};
// Nothing is filed inside a package with one of these extensions (compared lower-cased).
inline constexpr std::array<std::string_view, 5> packageExtensions = {
    "app", "bundle", "framework", "photoslibrary", "musiclibrary"};

// Whether downloads may be filed into `destination` for a user whose home folder is `home`.
// Both are standardised lexically first (a leading "~" of `destination` is `home`), so
// ".." cannot lead out of home or into a refused folder. Only the home folder itself and
// folders below it pass, and among those none that is hidden at any depth, under the
// protected top folders, or inside a package. A `home` that is not absolute refuses all.
bool allows(std::string_view destination, std::string_view home);

}  // namespace FilingSafety

}  // namespace kelvo
