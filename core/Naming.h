// Naming of capture files: the base name from a user's template, slugs of free text, the
// first free name in a folder, and the capture time read back out of the system's own
// screenshot file names.
//
// Everything here is pure (the folder is seen only through the caller's `exists` predicate)
// and safe to call from any thread at the same time.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"

namespace kelvo {

// A file-name template such as "{date}_{app}_{title}" with a cap on the length of its
// renderings, in characters.
struct NameTemplate {
  static constexpr std::string_view defaultTemplate = "{date}_{app}_{title}";
  // The vocabulary of templates, in the order `render` replaces them ("{title}" last).
  static constexpr std::array<std::string_view, 5> tokens = {"{date}", "{time}", "{app}", "{title}",
                                                             "{client}"};

  std::string templateText;  // never empty
  int maxLength = 0;         // zero or below: every rendering is "screenshot"

  // An empty template becomes `defaultTemplate`; the cap is kept as given.
  NameTemplate(std::string templateText, int maxLength);

  // The file base name (no extension, never empty) for a capture at `date`: the date as
  // YYYY-MM-DD, the time as HHMM (in `timeZone`), and slugs of the app, client and title,
  // tidied into [a-z0-9_-] and cut to `maxLength` characters, the title shortened first.
  std::string render(Date date, const std::optional<std::string>& app,
                     const std::optional<std::string>& title,
                     const std::optional<std::string>& client,
                     const calendar::TimeZone& timeZone) const;

  // Lower-cases, keeps ASCII letters and digits, turns every run of other characters into
  // one "_" (when the run holds "_") or "-", and drops leading and trailing separators.
  static std::string normalize(std::string_view text);
  // At most `n` characters; a cut moves back to the last "-" or "_" when that lies in the
  // second half, and trailing separators go. Text that already fits is returned as is.
  static std::string truncate(std::string_view text, int n);

  bool operator==(const NameTemplate&) const = default;
};

struct Slug {
  // Lower-case ASCII slug: "&" reads "and", case, diacritics and full-width forms are
  // folded, apostrophes vanish, every other run of characters becomes one "-".
  // "Rock & Roll: Don't Stop — Café" gives "rock-and-roll-dont-stop-cafe". May be empty.
  static std::string slugify(std::string_view text);
};

struct CollisionResolver {
  // Numbered attempts before giving up on "name-N": a folder can hold any number of files.
  static constexpr int maxAttempts = 1000;

  // "base.ext" for attempt 1 or below, "base-N.ext" for attempt N; no "." with an empty ext.
  static std::string fileName(std::string_view base, std::string_view ext, int attempt);

  // The first of directory/base.ext, directory/base-2.ext, ... that `exists` says is free,
  // or that names the same file as `ignoring` (a file being renamed may keep its name).
  // After `maxAttempts` taken names, a random suffix is tried instead ("base-1f3a9c0e.ext").
  static std::string availableURL(const std::string& directory, std::string_view base,
                                  std::string_view ext, const std::optional<std::string>& ignoring,
                                  const std::function<bool(const std::string&)>& exists);
};

struct CaptureTime {
  // The capture time in a name like "Screenshot 2025-01-02 at 3.04.05 PM.png" (also 24-hour
  // times, "p.m." and a no-break space before the marker), read as a wall-clock time in
  // `timeZone`. Nothing when the name holds no such date and time.
  static std::optional<Date> parse(std::string_view fileName, const calendar::TimeZone& timeZone);
};

}  // namespace kelvo
