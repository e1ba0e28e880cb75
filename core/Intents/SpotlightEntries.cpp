/*
 * Decides which screenshots and pinned clips may enter system search and builds their entries.
 * `desired` orders the records of each switched-on kind by date and passes them one by one to the
 * `entry` overload of their type, until that kind's cap is filled. `entry` first applies the
 * policy and the record's own flags, then redacts the texts, cuts the body and hands the parts to
 * the `SpotlightEntry` constructor, which hashes them into the fingerprint that the planner
 * compares. The identifier helpers turn a kind and record id into text and back. Nothing here
 * keeps state between calls, apart from constants.
 */
#include "Intents/SpotlightEntries.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "Platform/Hash.h"
#include "Platform/NumberText.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

// The order counts: `parse`, `spotlightKindFromString` and `allCases` go through the kinds as
// listed. A new kind has to be added here to be found by them.
constexpr std::array<SpotlightKind, 2> kKinds = {SpotlightKind::screenshot, SpotlightKind::clip};

// Trimmed of white space and line breaks; nothing when there is no text or nothing is left.
std::optional<std::string> trimmedOrNil(const std::optional<std::string>& text) {
  return text ? text::trimmedOrNil(std::string_view(*text)) : std::nullopt;
}

std::string redacted(std::string_view text) {
  return Redactor::redact(text).text;
}

// A negative limit becomes 0 before the cast; cast directly, -1 would turn into the largest
// `size_t` and lift the limit altogether.
std::size_t characterLimit(std::int64_t limit) {
  return limit <= 0 ? 0 : static_cast<std::size_t>(limit);
}

// The separator goes in only once something has been written, so a single part comes back
// unchanged and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

constexpr std::string_view kMiddleDot = " \u00B7 ";

// The function is tested before the call, because calling an empty `std::function` throws
// `std::bad_function_call`.
bool excluded(const SpotlightPolicy& policy, SpotlightKind kind,
              const std::optional<std::string>& bundleID) {
  return policy.isExcluded && policy.isExcluded(kind, bundleID);
}

// Whether `date` has whole seconds that a fingerprint can state.
bool hashableDate(Date date) {
  return numeric::checked<std::int64_t>(date).has_value();
}

}  // namespace

std::string_view toString(SpotlightKind kind) {
  return kind == SpotlightKind::screenshot ? "screenshot" : "clip";
}

std::optional<SpotlightKind> spotlightKindFromString(std::string_view raw) {
  for (SpotlightKind kind : kKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

namespace SpotlightKindInfo {

// The span points at a constant with static storage, so callers may keep it.
std::span<const SpotlightKind> allCases() {
  return kKinds;
}

// Both `uniqueID` and `parse` build on these prefixes. Changing one makes `parse` refuse
// identifiers already written to a manifest.
std::string_view idPrefix(SpotlightKind kind) {
  return kind == SpotlightKind::screenshot ? "kelvo.shot." : "kelvo.clip.";
}

std::string_view domain(SpotlightKind kind) {
  return kind == SpotlightKind::screenshot ? "app.kelvo.Kelvo.screenshots"
                                           : "app.kelvo.Kelvo.clips";
}

std::string uniqueID(SpotlightKind kind, std::int64_t id) {
  std::string out(idPrefix(kind));
  out.append(std::to_string(id));
  return out;
}

// The inverse of `uniqueID`. For "kelvo.clip.42" the screenshot prefix does not match, the clip
// prefix does, and the rest "42" gives clip 42; "kelvo.clip." has no number left and gives
// nothing.
std::optional<SpotlightID> parse(std::string_view text) {
  for (SpotlightKind kind : kKinds) {
    const std::string_view prefix = idPrefix(kind);
    if (!text.starts_with(prefix)) continue;
    const std::string_view rest = text.substr(prefix.size());
    if (rest.empty()) continue;
    if (auto number = numbertext::parseInteger(rest, 10)) return SpotlightID{kind, *number};
  }
  return std::nullopt;
}

}  // namespace SpotlightKindInfo

SpotlightEntry::SpotlightEntry(std::string uniqueID_, SpotlightKind kind_, std::string title_,
                               std::string subtitle_, std::string text_,
                               std::vector<std::string> keywords_, Date date_,
                               std::optional<std::string> thumbPath_)
    : uniqueID(std::move(uniqueID_)),
      kind(kind_),
      title(std::move(title_)),
      subtitle(std::move(subtitle_)),
      text(std::move(text_)),
      keywords(std::move(keywords_)),
      date(date_),
      thumbPath(std::move(thumbPath_)) {
  // Fed field by field, each closed by a 0x00 byte, so no joined copy of the texts is built.
  hash::Sha256 sha;
  // The explicit length is needed: built from the literal alone, the view would end at the zero
  // byte and be empty.
  const std::string_view nul("\0", 1);
  auto feed = [&](std::string_view field) {
    sha.update(field);
    sha.update(nul);
  };
  // The closing zero keeps neighbouring fields apart: title "ab" with subtitle "c" hashes
  // differently from "a" with "bc". The order of the feeds is part of the fingerprint, so changing
  // it makes entries already in the manifest look changed and be written again. The kind is not
  // fed; identifiers made by `uniqueID` carry it in their prefix.
  feed(uniqueID);
  feed(title);
  feed(subtitle);
  feed(text);
  // Gives the hash the same bytes as a joined list: "a" and "b" feed a,b and an empty list feeds
  // only the closing zero.
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) sha.update(",");
    sha.update(keywords[i]);
  }
  sha.update(nul);
  // Only whole seconds count, so 10.2 and 10.9 both feed "10" and give the same fingerprint.
  feed(std::to_string(numeric::saturating<std::int64_t>(date)));
  feed(thumbPath ? std::string_view(*thumbPath) : std::string_view());
  const hash::Digest digest = sha.finish();
  static constexpr char kHex[] = "0123456789abcdef";
  fingerprint.reserve(24);
  // Twelve bytes make 24 digits, high half first: 0xA3 becomes "a3".
  for (std::size_t i = 0; i < 12; ++i) {
    fingerprint.push_back(kHex[digest[i] >> 4]);
    fingerprint.push_back(kHex[digest[i] & 0x0F]);
  }
}

SpotlightPolicy::SpotlightPolicy(
    bool screenshots_, bool clips_, bool privacyMode_, std::int64_t maxTextLength_,
    std::int64_t maxScreenshots_, std::int64_t maxClips_,
    std::function<bool(SpotlightKind, const std::optional<std::string>&)> isExcluded_,
    std::string locale_, calendar::TimeZone zone_)
    : screenshots(screenshots_),
      clips(clips_),
      privacyMode(privacyMode_),
      isExcluded(std::move(isExcluded_)),
      maxTextLength(maxTextLength_),
      maxScreenshots(maxScreenshots_),
      maxClips(maxClips_),
      locale(std::move(locale_)),
      zone(std::move(zone_)) {}

bool SpotlightPolicy::enabled(SpotlightKind kind) const {
  if (privacyMode) return false;
  return kind == SpotlightKind::screenshot ? screenshots : clips;
}

std::set<SpotlightKind> SpotlightPolicy::enabledKinds() const {
  std::set<SpotlightKind> kinds;
  for (SpotlightKind kind : kKinds) {
    if (enabled(kind)) kinds.insert(kind);
  }
  return kinds;
}

namespace SpotlightMapper {

std::string dateLabel(Date date, const std::string& locale, const calendar::TimeZone& zone) {
  return calendar::dateLabel(date, locale, zone);
}

std::optional<SpotlightEntry> entry(const ScreenshotRecord& record, const SpotlightPolicy& policy) {
  // The switches are tested here as well as in `desired`, since a caller may map a single record
  // directly.
  if (policy.privacyMode || !policy.screenshots || record.id == 0 || record.sensitive) {
    return std::nullopt;
  }
  if (excluded(policy, SpotlightKind::screenshot, record.bundleID)) return std::nullopt;
  if (!hashableDate(record.createdAt)) return std::nullopt;

  std::optional<std::string> title = trimmedOrNil(record.title);
  // The file name stands in for a missing or blank title and is redacted just the same.
  const std::string shownTitle = redacted(title ? *title : record.fileName());

  const std::optional<std::string> app = trimmedOrNil(record.app);
  const std::optional<std::string> client = trimmedOrNil(record.client);
  // Missing parts are left out rather than shown empty: app "Editor" without a client gives
  // "Editor · Jan 5, 2026" in en_US.
  std::vector<std::string> subtitleParts;
  if (app) subtitleParts.push_back(redacted(*app));
  if (client) subtitleParts.push_back(redacted(*client));
  std::string label = SpotlightMapper::dateLabel(record.createdAt, policy.locale, policy.zone);
  if (!label.empty()) subtitleParts.push_back(std::move(label));

  std::vector<std::string> keywords;
  // Tags keep the record's order and repeats stay. The fingerprint covers the keywords in
  // sequence, so reordered tags count as a change.
  for (const std::string& tag : record.tags) {
    if (auto trimmed = text::trimmedOrNil(std::string_view(tag)))
      keywords.push_back(redacted(*trimmed));
  }
  if (client) keywords.push_back(redacted(*client));
  if (app) keywords.push_back(redacted(*app));
  keywords.emplace_back("screenshot");
  keywords.emplace_back("Kelvo");

  std::vector<std::string> bodyParts;
  // The summary goes before the recognised text, so it is the last to be lost when the body is
  // cut.
  if (auto summary = trimmedOrNil(record.summary)) bodyParts.push_back(std::move(*summary));
  if (auto ocr = text::trimmedOrNil(std::string_view(record.ocrText)))
    bodyParts.push_back(std::move(*ocr));
  // Redacted before the cut, so a secret that straddles the limit is still found.
  std::string body =
      Redactor::redactedPrefix(joined(bodyParts, "\n"), characterLimit(policy.maxTextLength));

  return SpotlightEntry(SpotlightKindInfo::uniqueID(SpotlightKind::screenshot, record.id),
                        SpotlightKind::screenshot, shownTitle, joined(subtitleParts, kMiddleDot),
                        std::move(body), std::move(keywords), record.createdAt, record.thumbPath);
}

std::optional<SpotlightEntry> entry(const ClipRecord& record, const SpotlightPolicy& policy) {
  if (policy.privacyMode || !policy.clips || record.id == 0 || !record.pinned ||
      record.kind == ClipKind::file) {
    return std::nullopt;
  }
  if (excluded(policy, SpotlightKind::clip, record.bundleID)) return std::nullopt;
  // A view into `record.plain`, valid only while the record is unchanged. Trimming first turns a
  // blank text into an empty one, which the next test refuses.
  const std::string_view plain = text::trimWhitespaceAndNewlines(record.plain);
  // The whole text is judged: a key deep inside a long clip must not reach system search.
  if (plain.empty() || SecretDetector::holdsSecret(plain)) return std::nullopt;
  if (!hashableDate(record.lastUsedAt)) return std::nullopt;

  // One redaction serves the body and the title, each cut after it.
  std::vector<RedactionMatch::Range> placeholders;
  // `placeholders` is filled by this call and must stay paired with `redaction.text`: both cuts
  // below use the ranges to avoid splitting a placeholder.
  const RedactionResult redaction = Redactor::redact(plain, placeholders);
  std::string body(Redactor::prefixOfRedacted(redaction.text, placeholders,
                                              characterLimit(policy.maxTextLength)));
  std::optional<std::string> title = text::trimmedOrNil(std::string_view(record.title));
  std::string shownTitle =
      title ? redacted(*title)
            : std::string(Redactor::prefixOfRedacted(redaction.text, placeholders, 80));

  std::vector<std::string> subtitleParts;
  if (auto app = trimmedOrNil(record.sourceApp)) subtitleParts.push_back(redacted(*app));
  subtitleParts.push_back("Pinned " + text::lowercased(label(record.kind)));

  // The entry carries the last use as its date, so using a clip again in a later second changes
  // its fingerprint and the planner writes it again.
  return SpotlightEntry(
      SpotlightKindInfo::uniqueID(SpotlightKind::clip, record.id), SpotlightKind::clip,
      std::move(shownTitle), joined(subtitleParts, kMiddleDot), std::move(body),
      {"clip", "pinned", "clipboard", "Kelvo"}, record.lastUsedAt, record.thumbPath);
}

namespace {

// The positions of `records` whose dates an entry can carry, newest first, equal dates in the
// given order. Records whose dates cannot be hashed give no entry, so leaving them out of the
// sort changes nothing and keeps the comparison a strict order.
template <class Record, class DateOf>
std::vector<std::size_t> newestFirst(std::span<const Record> records, DateOf dateOf) {
  std::vector<std::pair<Date, std::size_t>> keyed;
  keyed.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Date date = dateOf(records[i]);
    if (hashableDate(date)) keyed.emplace_back(date, i);
  }
  // `std::sort` does not keep equal elements in order, so the position breaks ties: dates 5, 9, 5
  // give the positions 1, 0, 2.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& [date, index] : keyed) order.push_back(index);
  return order;
}

// The cap counts entries made, not records looked at. With a cap of 2 and a newest record that
// `entry` refuses, the second and third are taken. The cap is tested before mapping, which spares
// redacting texts that would not be used.
template <class Record, class DateOf>
void appendNewest(std::span<const Record> records, std::int64_t cap, DateOf dateOf,
                  const SpotlightPolicy& policy, std::vector<SpotlightEntry>& out) {
  if (cap <= 0) return;
  std::int64_t taken = 0;
  for (std::size_t index : newestFirst(records, dateOf)) {
    if (taken >= cap) break;
    if (auto made = entry(records[index], policy)) {
      out.push_back(std::move(*made));
      ++taken;
    }
  }
}

}  // namespace

// Each kind has its own cap, so unused screenshot places do not pass to clips. What is left out
// here also leaves the index: the planner deletes indexed identifiers that no desired entry
// carries, for instance after a screenshot is marked sensitive.
std::vector<SpotlightEntry> desired(std::span<const ScreenshotRecord> screenshots,
                                    std::span<const ClipRecord> clips,
                                    const SpotlightPolicy& policy) {
  std::vector<SpotlightEntry> out;
  if (policy.privacyMode) return out;
  if (policy.screenshots) {
    appendNewest(
        screenshots, policy.maxScreenshots, [](const ScreenshotRecord& r) { return r.createdAt; },
        policy, out);
  }
  if (policy.clips) {
    appendNewest(
        clips, policy.maxClips, [](const ClipRecord& r) { return r.lastUsedAt; }, policy, out);
  }
  return out;
}

}  // namespace SpotlightMapper

}  // namespace kelvo
