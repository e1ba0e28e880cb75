// Clean base names for downloads, in the shape of the assistant's screenshot names: a date
// first, then lower-case words joined by hyphens, the parts separated by underscores
// ("2024-05-01_example_invoice-2024-0042"). Every result is a base name without extension;
// the filing planner adds the extension and avoids collisions.
//
// Pure functions, safe from any thread. Dates are written in the time zone passed in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Files/DownloadFiles.h"
#include "Platform/Calendar.h"

namespace kelvo::DownloadNamer {

// Both templates cap a name at this many characters.
inline constexpr int maxLength = 80;

// An invoice or receipt: date, vendor, kind and document number. A number that repeats the
// kind ("Receipt 1234", "INV-77" for an invoice) does not repeat it in the name.
std::string financeName(DownloadKind kind, const std::optional<std::string>& number,
                        const std::optional<std::string>& vendor, Date date,
                        const calendar::TimeZone& timeZone);

// A download whose page title is known: date, site and title, the site not repeated when the
// title begins with it. Nothing when the title holds no letter or digit.
std::optional<std::string> suggestedName(std::string_view title,
                                         const std::optional<std::string>& site, Date date,
                                         const calendar::TimeZone& timeZone);

// The download's own name (`original`, extension included), without duplicate markers,
// slugged and dated; a name that already begins with a date is not dated twice, and a name
// with no letter or digit is returned without its extension, untouched.
std::string tidyName(std::string_view original, Date date, const calendar::TimeZone& timeZone);

// `name` (a base name, no extension) trimmed of blanks and of one trailing marker of each
// form, in this order: " (2)", " copy" or " copy 3", "-copy". When nothing would remain,
// `name` comes back as given. A search that runs out of time removes nothing.
std::string stripDuplicateMarkers(std::string_view name);

}  // namespace kelvo::DownloadNamer
