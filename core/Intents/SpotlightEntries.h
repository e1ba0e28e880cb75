// What the assistant puts into the system search index: the two kinds of entry with their
// identifiers and domains, the entry with its content fingerprint, the user's indexing policy,
// and the mapper that turns a screenshot or a pinned clip into an entry, or keeps it out.
//
// The desktop program reads the newest records from the stores, builds a policy from the
// user's settings (with the user's locale and time zone, read at its entry point) and writes
// the entries that `SpotlightMapper::desired` gives through the planner (SpotlightPlanner.h).
// Every text an entry carries, apart from the date label and fixed words, has passed the
// redactor, and the cuts count characters of the redacted text, so no secret is split past the
// detector and no placeholder is cut in half.
//
// Plain values and pure functions, safe from any thread; the policy's exclusion test is called
// on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Clips.h"
#include "Platform/Calendar.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {

enum class SpotlightKind { screenshot, clip };

// The raw value: the case name.
std::string_view toString(SpotlightKind kind);
// The kind of a raw value, compared exactly; nothing for any other text.
std::optional<SpotlightKind> spotlightKindFromString(std::string_view raw);

// A unique identifier read back: its kind and the record id it names.
struct SpotlightID {
  SpotlightKind kind = SpotlightKind::screenshot;
  std::int64_t id = 0;
  bool operator==(const SpotlightID&) const = default;
};

namespace SpotlightKindInfo {
// Both kinds: screenshot, clip.
std::span<const SpotlightKind> allCases();
// "kelvo.shot." or "kelvo.clip.".
std::string_view idPrefix(SpotlightKind kind);
// "app.kelvo.Kelvo.screenshots" or "app.kelvo.Kelvo.clips": all entries of one kind, so that
// a switched-off kind can be removed at once.
std::string_view domain(SpotlightKind kind);
// The id prefix followed by the id in decimal ("kelvo.clip.-3").
std::string uniqueID(SpotlightKind kind, std::int64_t id);
// The kinds are tried in order; a kind whose prefix starts the text (case-sensitive) takes the
// rest, which must be a decimal integer fitting 64 signed bits with at most one sign. Nothing
// when no kind reads a number.
std::optional<SpotlightID> parse(std::string_view text);
}  // namespace SpotlightKindInfo

// One entry of the system search index.
struct SpotlightEntry {
  std::string uniqueID;
  SpotlightKind kind = SpotlightKind::screenshot;
  std::string title;
  std::string subtitle;
  std::string text;
  std::vector<std::string> keywords;
  Date date = 0;  // capture time of a screenshot, last use of a clip
  std::optional<std::string> thumbPath;
  // The first 12 bytes of a SHA-256 over the identifier, title, subtitle, text, the keywords
  // joined with ",", the date's whole seconds (truncated toward zero) and the thumbnail path,
  // each followed by a 0x00 byte; 24 lower-case hexadecimal digits. Computed by the
  // constructor only: assigning a field later leaves it as it was. A date whose seconds do not
  // fit 64 bits is hashed pinned to the nearest bound, NaN as 0 (the mappers make no such
  // entry).
  std::string fingerprint;

  SpotlightEntry(std::string uniqueID, SpotlightKind kind, std::string title, std::string subtitle,
                 std::string text, std::vector<std::string> keywords, Date date,
                 std::optional<std::string> thumbPath);

  bool operator==(const SpotlightEntry&) const = default;
};

// What the user lets into system search. Not compared.
struct SpotlightPolicy {
  bool screenshots = false;  // screenshots go in
  bool clips = false;        // pinned clips go in
  bool privacyMode = false;  // nothing goes in, whatever the switches say
  // True when the items of that kind from the app with this bundle id must stay out. Called
  // from the mapper's thread; unset means nothing is excluded.
  std::function<bool(SpotlightKind, const std::optional<std::string>& bundleID)> isExcluded;
  // The most characters of body text an entry carries, counted after redaction. The three
  // limits are zero or more; a negative one counts as 0.
  std::int64_t maxTextLength = 0;
  std::int64_t maxScreenshots = 0;  // entries of each kind in the desired set
  std::int64_t maxClips = 0;
  // The user's locale (an ICU id) and time zone, for the date label of screenshot subtitles.
  std::string locale;
  calendar::TimeZone zone;

  SpotlightPolicy(bool screenshots, bool clips, bool privacyMode, std::int64_t maxTextLength,
                  std::int64_t maxScreenshots, std::int64_t maxClips,
                  std::function<bool(SpotlightKind, const std::optional<std::string>&)> isExcluded,
                  std::string locale, calendar::TimeZone zone);

  // False in privacy mode, otherwise the kind's switch.
  bool enabled(SpotlightKind kind) const;
  // The kinds for which `enabled` is true: empty in privacy mode.
  std::set<SpotlightKind> enabledKinds() const;
};

namespace SpotlightMapper {

// A screenshot's entry, or nothing in privacy mode, with screenshots off, for id 0, for a
// sensitive record, for an excluded app, or for a capture time whose seconds are not finite or
// do not fit 64 bits.
std::optional<SpotlightEntry> entry(const ScreenshotRecord& record, const SpotlightPolicy& policy);
// A pinned clip's entry, or nothing in privacy mode, with clips off, for id 0, for an unpinned
// or file clip, an excluded app, a blank text, a text holding a credential or card number
// (at any length), or a last-use time whose seconds are not finite or do not fit 64 bits.
std::optional<SpotlightEntry> entry(const ClipRecord& record, const SpotlightPolicy& policy);

// The entries that should be in the index: the newest screenshots (stable on equal times) that
// give an entry, at most `maxScreenshots` of them, then likewise the most recently used clips,
// at most `maxClips`. No de-duplication. Records past the caps are never mapped.
std::vector<SpotlightEntry> desired(std::span<const ScreenshotRecord> screenshots,
                                    std::span<const ClipRecord> clips,
                                    const SpotlightPolicy& policy);

// The date label of a screenshot in the user's locale and zone ("Jan 5, 2026" in en_US).
std::string dateLabel(Date date, const std::string& locale, const calendar::TimeZone& zone);

}  // namespace SpotlightMapper

}  // namespace kelvo
