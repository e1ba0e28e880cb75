/*
 * Turns a snapshot of what the user was doing into a card offering to return to it after a break
 * or a call. ResumeSnapshot converts itself to and from JSON, ResumeTrigger decides from sleep,
 * wake and call events whether a card is due, and the builder combines a snapshot with the
 * trigger's Reason. The builder sanitizes the snapshot before it looks at any field, so its later
 * steps work only on what the privacy rules leave. The trigger carries its times from one event to
 * the next and measures lengths by subtracting them, so events must arrive in time order.
 */
#include "Memory/ResumeCard.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Context/ContextPrivacy.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

const recordjson::Options kJSON{};  // dates as seconds since 2001, compact

// json and fromJSON both loop over this list, so one entry here covers writing and reading.
constexpr const char* kOptionalKeys[] = {"appName",   "bundleID",    "windowTitle", "documentPath",
                                         "projectID", "projectName", "projectRoot"};

// A key without a branch falls through to projectRoot, so a new entry in kOptionalKeys needs its
// own branch or it would share that field. The pointer leads into `s` and is valid only while `s`
// lives.
std::optional<std::string>* optionalField(ResumeSnapshot& s, std::string_view key) {
  if (key == "appName") return &s.appName;
  if (key == "bundleID") return &s.bundleID;
  if (key == "windowTitle") return &s.windowTitle;
  if (key == "documentPath") return &s.documentPath;
  if (key == "projectID") return &s.projectID;
  if (key == "projectName") return &s.projectName;
  return &s.projectRoot;
}

Out refJSON(const ResumeSnapshot::Ref& ref) {
  Out o = Out::object();
  o["kind"] = std::string(toString(ref.kind));
  o["id"] = ref.id;
  o["title"] = ref.title;
  recordjson::putOptional(o, "path", ref.path);
  recordjson::putOptional(o, "bundleID", ref.bundleID);
  return o;
}

std::optional<std::string> optionalString(const In& object, const char* key) {
  if (const In* v = recordjson::optional(object, key)) return recordjson::readString(*v);
  return std::nullopt;
}

ResumeSnapshot::Ref readRef(const In& value) {
  const In& o = recordjson::requireObject(value);
  ResumeSnapshot::Ref ref;
  ref.kind = recordjson::readEnum<ResumeSnapshot::Ref::Kind>(recordjson::required(o, "kind"),
                                                             resumeRefKindFromString);
  ref.id = recordjson::readInt64(recordjson::required(o, "id"));
  ref.title = recordjson::readString(recordjson::required(o, "title"));
  ref.path = optionalString(o, "path");
  ref.bundleID = optionalString(o, "bundleID");
  return ref;
}

std::vector<ResumeSnapshot::Ref> readRefs(const In& value) {
  std::vector<ResumeSnapshot::Ref> out;
  for (const In& element : recordjson::requireArray(value)) out.push_back(readRef(element));
  return out;
}

bool isBlank(const std::optional<std::string>& text) {
  return !text || text::trimWhitespaceAndNewlines(*text).empty();
}

// The part after the last "/", a trailing "/" ignored.
std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/a/notes/" has become "/a/notes" by now and gives "notes". A lone "/" keeps its slash and
  // gives an empty name, which the card leaves out.
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string_view toString(ResumeSnapshot::Ref::Kind kind) {
  switch (kind) {
    case ResumeSnapshot::Ref::Kind::screenshot:
      return "screenshot";
    case ResumeSnapshot::Ref::Kind::clip:
      return "clip";
    case ResumeSnapshot::Ref::Kind::file:
      return "file";
  }
  // Reached only by a value outside the enum.
  return "screenshot";
}

std::optional<ResumeSnapshot::Ref::Kind> resumeRefKindFromString(std::string_view raw) {
  using Kind = ResumeSnapshot::Ref::Kind;
  // Comparing with toString keeps both directions in step, but a new kind must join this list too,
  // or it would be written and then not recognised on reading.
  for (Kind kind : {Kind::screenshot, Kind::clip, Kind::file}) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string ResumeSnapshot::json() const {
  Out o = Out::object();
  o["takenAt"] = recordjson::writeDate(takenAt, kJSON);
  // optionalField needs a snapshot it may change, and this method is const, so it works on a copy.
  ResumeSnapshot copy = *this;
  for (const char* key : kOptionalKeys) recordjson::putOptional(o, key, *optionalField(copy, key));
  // Both arrays are written even when empty, because fromJSON requires their keys.
  o["captures"] = Out::array();
  for (const auto& ref : captures) o["captures"].push_back(refJSON(ref));
  o["clips"] = Out::array();
  for (const auto& ref : clips) o["clips"].push_back(refJSON(ref));
  // A date that is not finite cannot be written; it is stored as the start of the epoch.
  if (auto text = recordjson::tryEncode(o, kJSON)) return *text;
  o["takenAt"] = recordjson::writeDate(0, kJSON);
  return recordjson::encode(o, kJSON);
}

std::optional<ResumeSnapshot> ResumeSnapshot::fromJSON(std::string_view text) {
  auto decoded = recordjson::decode<ResumeSnapshot>(text, kJSON, [](const In& document) {
    const In& o = recordjson::requireObject(document);
    ResumeSnapshot s;
    s.takenAt = recordjson::readDate(recordjson::required(o, "takenAt"), kJSON);
    for (const char* key : kOptionalKeys) *optionalField(s, key) = optionalString(o, key);
    s.captures = readRefs(recordjson::required(o, "captures"));
    s.clips = readRefs(recordjson::required(o, "clips"));
    return s;
  });
  return decoded.value;
}

ResumeSnapshot ResumePrivacy::sanitize(ResumeSnapshot s, const AppAllows& allows) {
  // Something with no bundle ID passes without `allows` being asked.
  auto allowed = [&](const std::optional<std::string>& bundleID) {
    return !bundleID || allows(bundleID);
  };
  // Losing appName also means no card, since the builder needs it.
  if (!allowed(s.bundleID)) {
    s.appName.reset();
    s.bundleID.reset();
    s.windowTitle.reset();
    s.documentPath.reset();
  }
  // The app's name and bundle ID survive here, so a private window can still lead to a card,
  // without its title or document.
  if (ContextPrivacy::isPrivateWindow(s.windowTitle)) {
    s.windowTitle.reset();
    s.documentPath.reset();
  }
  auto keep = [&](std::vector<ResumeSnapshot::Ref>& refs) {
    std::vector<ResumeSnapshot::Ref> kept;
    for (auto& ref : refs) {
      // Order is kept, which matters because the card shows only the first few refs.
      if (allowed(ref.bundleID)) kept.push_back(std::move(ref));
    }
    refs = std::move(kept);
  };
  keep(s.captures);
  keep(s.clips);
  return s;
}

std::optional<ResumeTrigger::Reason> ResumeTrigger::handle(const Event& event, bool presenting) {
  const Date at = event.at;
  switch (event.kind) {
    case Event::Kind::sleep:
      // Only the first sleep counts: sleeps at 0 and 600 s with a wake at 1800 s make a break of
      // 1800 s, not 1200 s.
      if (!sleptAt) sleptAt = at;
      return std::nullopt;
    case Event::Kind::callStarted:
      if (!callStartedAt) callStartedAt = at;
      return std::nullopt;
    case Event::Kind::wake: {
      if (!sleptAt) return std::nullopt;
      const Date start = *sleptAt;
      // Cleared before the checks below, so a refused wake uses up the break as well.
      sleptAt.reset();
      // Must run before the check for a call in progress: a call whose end never arrived would
      // otherwise block the card at every later wake.
      if (callStartedAt && at - *callStartedAt > staleCall) callStartedAt.reset();
      const double length = at - start;
      if (length < minBreak) return std::nullopt;
      if (callStartedAt) return std::nullopt;  // no card while a call is going on
      if (presenting) return std::nullopt;
      if (lastOffered && at - *lastOffered < cooldown) return std::nullopt;
      // Set only when a card is offered, so refusals don't prolong the cooldown. Wakes and ended
      // calls share it.
      lastOffered = at;
      return Reason::back(length);
    }
    case Event::Kind::callEnded: {
      if (!callStartedAt) return std::nullopt;
      const Date start = *callStartedAt;
      // The call is over even if it was too short or the user is presenting, so it is forgotten
      // before those checks.
      callStartedAt.reset();
      const double length = at - start;
      if (length < minMeeting || presenting) return std::nullopt;
      if (lastOffered && at - *lastOffered < cooldown) return std::nullopt;
      lastOffered = at;
      return Reason::meetingEnded(length);
    }
  }
  return std::nullopt;
}

namespace ResumeCardBuilder {

// The ellipsis counts towards `limit`: with 60, a title of 61 characters becomes its first 59 and
// "…".
std::string clip(std::string_view text, std::size_t limit) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (text::graphemeCount(trimmed) <= limit) return std::string(trimmed);
  // `limit` is unsigned, so `limit - 1` would wrap to a huge number at 0.
  if (limit == 0) return std::string();
  return std::string(text::graphemePrefix(trimmed, limit - 1)) + "\u2026";
}

// Part minutes are dropped: 119 s gives "1 min" and 5400 s gives "1 h 30 min". From 180 minutes
// the remainder goes too, so 195 minutes reads "3 h".
std::string duration(double seconds) {
  const double minutes = std::trunc(seconds / 60);
  // Beyond this a count of minutes no longer fits a 64-bit integer.
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.2e18) return "0 min";
  // Safe only after the range check, as converting a double that doesn't fit is undefined
  // behaviour.
  const auto m = static_cast<std::int64_t>(minutes);
  if (m <= 59) return std::to_string(m) + " min";
  const std::int64_t h = m / 60;
  const std::int64_t r = m % 60;
  if (m >= 180 || r == 0) return std::to_string(h) + " h";
  return std::to_string(h) + " h " + std::to_string(r) + " min";
}

std::optional<ResumeCard> card(const ResumeSnapshot& snapshot, const ResumeTrigger::Reason& reason,
                               Date now, const std::optional<std::string>& frontBundleID,
                               const AppAllows& allows) {
  const ResumeSnapshot s = ResumePrivacy::sanitize(snapshot, allows);
  if (now - s.takenAt > ResumeTrigger::maxSnapshotAge) return std::nullopt;
  if (!s.appName) return std::nullopt;
  // A title of blanks names no place: it would show as "App · " with nothing after.
  const bool hasTitle = !isBlank(s.windowTitle);
  const bool place = hasTitle || s.documentPath.has_value();
  const bool project = s.projectName.has_value();
  const bool items = !s.captures.empty() || !s.clips.empty();
  // An app name alone is too little to offer.
  if (!place && !project && !items) return std::nullopt;
  // The user is already back in that app, so only captures or clips still justify a card. If
  // either bundle ID is unknown, this check doesn't apply.
  if (frontBundleID && s.bundleID && *frontBundleID == *s.bundleID && !items) return std::nullopt;

  ResumeCard card;
  card.title = "Pick up where you left off?";
  std::string first = *s.appName;
  if (hasTitle) {
    first += " \u00B7 " + clip(*s.windowTitle, 60);
  } else if (s.documentPath) {
    const std::string name = lastComponent(*s.documentPath);
    if (!name.empty()) first += " \u00B7 " + name;
  }
  card.lines.push_back({"macwindow", first});
  if (s.projectName) card.lines.push_back({"folder", *s.projectName});
  for (std::size_t i = 0; i < s.captures.size() && i < 2; ++i) {
    card.lines.push_back({"photo", clip(s.captures[i].title, 56)});
  }
  if (!s.clips.empty()) card.lines.push_back({"doc.on.clipboard", clip(s.clips.front().title, 56)});

  // At least one of the three holds here, so the sum runs from 0.60 (only a place or only items)
  // to 0.75 (all three) before the cap.
  double confidence = 0.55;
  if (project) confidence += 0.1;
  if (place) confidence += 0.05;
  if (items) confidence += 0.05;
  card.confidence = std::min(confidence, maxConfidence);

  std::vector<std::string> paths;
  // The project root is a fallback, used only when no document is known.
  if (s.documentPath) {
    paths.push_back(*s.documentPath);
  } else if (s.projectRoot) {
    paths.push_back(*s.projectRoot);
  }
  // The same two captures as in the card's lines, so nothing is reopened that the card didn't
  // show.
  for (std::size_t i = 0; i < s.captures.size() && i < 2; ++i) {
    if (s.captures[i].path) paths.push_back(*s.captures[i].path);
  }
  std::set<std::string> seen;
  for (auto& path : paths) {
    // Drops repeats, such as a capture that is also the document, and keeps first-seen order.
    // insert copies the path into the set, so moving it afterwards is fine.
    if (seen.insert(path).second) card.reopenPaths.push_back(std::move(path));
  }

  card.detail = "Before your " + duration(reason.seconds) +
                (reason.kind == ResumeTrigger::Reason::Kind::back ? " break" : " call");
  card.reopenApp = s.bundleID;
  return card;
}

}  // namespace ResumeCardBuilder
}  // namespace kelvo
