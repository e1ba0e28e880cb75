// The resume card, offered after the machine slept or a call ended: where the user left off.
//
// `ResumeSnapshot` is a plain record of the user's work at one moment, which the desktop
// program takes and stores (as JSON, below). `ResumePrivacy::sanitize` strips from it what the
// user's privacy rules exclude. `ResumeTrigger` decides, from sleep, wake and call events with
// their dates, when the card is due. `ResumeCardBuilder::card` turns a snapshot into the card,
// sanitising it first with the predicate it is given at that moment.
//
// All plain values and pure functions (the trigger mutates only itself); nothing reads the
// clock, and every function is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

struct ResumeSnapshot {
  struct Ref {
    enum class Kind { screenshot, clip, file };
    Kind kind = Kind::screenshot;
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> path;      // offered for reopening
    std::optional<std::string> bundleID;  // the app the item came from
    bool operator==(const Ref&) const = default;
  };

  Date takenAt = 0;
  std::optional<std::string> appName;
  std::optional<std::string> bundleID;
  std::optional<std::string> windowTitle;
  std::optional<std::string> documentPath;
  std::optional<std::string> projectID;
  std::optional<std::string> projectName;
  std::optional<std::string> projectRoot;
  std::vector<Ref> captures;  // the card shows the first two
  std::vector<Ref> clips;     // the card shows the first

  bool operator==(const ResumeSnapshot&) const = default;

  // The stored form: an object with "takenAt" (seconds since 2001-01-01 UTC), "captures" and
  // "clips" always, and each optional text only when present; a reference has "kind", "id" and
  // "title", and "path" and "bundleID" when present.
  std::string json() const;
  // Reads the stored form; nothing when a required key is missing, a value has the wrong type
  // or a reference's kind is unknown. Unknown keys are ignored; optional texts may be null.
  static std::optional<ResumeSnapshot> fromJSON(std::string_view text);
};

// "screenshot", "clip", "file".
std::string_view toString(ResumeSnapshot::Ref::Kind kind);
std::optional<ResumeSnapshot::Ref::Kind> resumeRefKindFromString(std::string_view raw);

// Whether content of the app with this bundle identifier may be shown.
using AppAllows = std::function<bool(const std::optional<std::string>& bundleID)>;

namespace ResumePrivacy {

// The snapshot without what `allows` refuses (the app and its window; captures and clips from
// refused apps) and without the title and document of a private window. `allows` is called
// only with present identifiers: the app, then the captures, then the clips, in order.
ResumeSnapshot sanitize(ResumeSnapshot snapshot, const AppAllows& allows);

}  // namespace ResumePrivacy

struct ResumeTrigger {
  struct Event {
    enum class Kind { sleep, wake, callStarted, callEnded };
    Kind kind = Kind::sleep;
    Date at = 0;
    static Event sleep(Date at) { return {Kind::sleep, at}; }
    static Event wake(Date at) { return {Kind::wake, at}; }
    static Event callStarted(Date at) { return {Kind::callStarted, at}; }
    static Event callEnded(Date at) { return {Kind::callEnded, at}; }
    bool operator==(const Event&) const = default;
  };

  struct Reason {
    enum class Kind { back, meetingEnded };
    Kind kind = Kind::back;
    double seconds = 0;  // the length of the sleep or of the call
    static Reason back(double after) { return {Kind::back, after}; }
    static Reason meetingEnded(double length) { return {Kind::meetingEnded, length}; }
    bool operator==(const Reason&) const = default;
  };

  static constexpr double minBreak = 1200;
  static constexpr double minMeeting = 300;
  static constexpr double cooldown = 1800;
  static constexpr double maxSnapshotAge = 57600;
  // A call mark this old at a wake is taken for a missed call end and dropped.
  static constexpr double staleCall = 14400;

  std::optional<Date> sleptAt;
  std::optional<Date> callStartedAt;
  std::optional<Date> lastOffered;

  // Feeds one event; a reason when the card is to be offered now.
  std::optional<Reason> handle(const Event& event, bool presenting);

  bool operator==(const ResumeTrigger&) const = default;
};

struct ResumeCard {
  struct Line {
    std::string icon;  // "macwindow", "folder", "photo" or "doc.on.clipboard"
    std::string text;
    bool operator==(const Line&) const = default;
  };

  std::string title;
  std::string detail;
  std::vector<Line> lines;
  double confidence = 0;
  std::optional<std::string> reopenApp;
  std::vector<std::string> reopenPaths;

  bool operator==(const ResumeCard&) const = default;
};

namespace ResumeCardBuilder {

inline constexpr double maxConfidence = 0.8;

// The card for the snapshot, or nothing when it is too old, has nothing worth showing, or the
// user is already back in the same app with nothing else to offer.
std::optional<ResumeCard> card(const ResumeSnapshot& snapshot, const ResumeTrigger::Reason& reason,
                               Date now, const std::optional<std::string>& frontBundleID,
                               const AppAllows& allows);

// The text trimmed and fitted to `limit` characters, ending in "…" when cut.
std::string clip(std::string_view text, std::size_t limit);

// "20 min", "1 h 30 min", "3 h" (minutes dropped from three hours on); "0 min" for a number
// that is not finite or whose minutes do not fit a 64-bit integer.
std::string duration(double seconds);

}  // namespace ResumeCardBuilder
}  // namespace kelvo
