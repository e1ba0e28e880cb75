// Notification banners on their way into the notch's stream: splitting a banner read from the
// accessibility tree into its parts, telling a repeat from a new banner, and deciding whether
// it enters at all, with its credentials, card numbers and one-time codes replaced when the
// user chose to keep sensitive banners.
//
// `BannerParser`, `NotificationPrivacy` and `NotificationIntake` are pure and safe from any
// thread; their patterns are compiled once, on first use. `BannerDeduper` is a plain value
// the caller keeps and serialises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Notifications/NotificationLog.h"
#include "Platform/Regex.h"

namespace kelvo {

// One banner as the desktop program read it.
struct BannerReading {
  std::optional<std::string> subrole;
  std::optional<std::string> description;
  std::vector<std::string> texts;
  std::optional<std::string> stackingID;
  bool operator==(const BannerReading&) const = default;
};

struct BannerParts {
  std::optional<std::string> appName;
  std::optional<std::string> bundleID;
  std::string title;
  std::optional<std::string> subtitle;
  std::string body;
  bool operator==(const BannerParts&) const = default;
};

enum class SecretHandling { skip, redact };
std::string_view toString(SecretHandling handling);
std::optional<SecretHandling> secretHandlingFromString(std::string_view text);
std::vector<SecretHandling> allSecretHandlings();

struct IntakeDecision {
  enum class Reason { kelvo, passwordManager, leftAlone, looksSensitive, empty };
  struct Keep {
    NotificationItem item;
    bool operator==(const Keep&) const = default;
  };
  struct Drop {
    Reason reason;
    bool operator==(const Drop&) const = default;
  };
  std::variant<Keep, Drop> value;
  bool operator==(const IntakeDecision&) const = default;
};
std::string_view toString(IntakeDecision::Reason reason);
std::optional<IntakeDecision::Reason> intakeReasonFromString(std::string_view text);

namespace BannerParser {
inline constexpr std::string_view notificationCenterBundleID = "com.apple.notificationcenterui";
inline constexpr int historyThreshold = 5;

bool isBanner(const std::optional<std::string>& subrole);
bool looksLikeHistory(int bannerCount);
// A lower-cased, cleaned text that is a time stamp ("now", "9:41", "5m ago", ...).
bool isTimestamp(std::string_view lowercased);
// The "bundleIdentifier=…" piece of a comma-separated stacking identifier.
std::optional<std::string> bundleID(const std::optional<std::string>& stackingID);
std::optional<BannerParts> parse(const BannerReading& reading);
}  // namespace BannerParser

namespace NotificationPrivacy {
// A half-open range of UTF-8 byte offsets.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

const std::set<std::string>& passwordManagerNames();
bool isPasswordManager(const std::optional<std::string>& bundleID,
                       const std::optional<std::string>& name);
// The ranges of one-time codes, in order: none without a code keyword. A code is a run of
// digits (as `otpDigits` finds them), one to three groups of capitals and digits joined by one
// blank or dash (4 to 10 characters without the joins, two of them digits at least), or 4 to
// 8 digits written one by one; four-digit years from 1900 to 2100 and hours ("10 PM") are
// skipped. A "/", "#" or currency sign before a code refuses it, as does a "/" or "%" after
// it; a "." or ":" after a code (or before it) refuses it only when a digit follows it (or
// stands before it). A search that runs out of `timeLimit` fails closed: the whole text is
// one code.
std::vector<Range> oneTimeCodes(std::string_view text,
                                std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// Whether `body`, trimmed, is one code and nothing else (a text message of a code alone),
// keyword or not; the exemptions of `oneTimeCodes` hold ("2024" alone is no code).
bool isCodeMessage(std::string_view body, std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// Whether the code keyword occurs; a time-out counts as found.
bool hasCodeKeyword(std::string_view text, std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// A credential, a card number or a code (the shared redactor's or a one-time code).
bool looksSensitive(std::string_view text, std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// The shared redactor's placeholders, then "[CODE]" for every one-time code.
std::string redact(std::string_view text, std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// The same, but codes are replaced without looking for a keyword in `text` itself: for a field
// of a banner whose joined text holds the keyword.
std::string redactKnowingKeyword(std::string_view text,
                                 std::int32_t timeLimit = Regex::kDefaultTimeLimit);
}  // namespace NotificationPrivacy

namespace NotificationIntake {
IntakeDecision decide(const BannerParts& parts, std::string_view appName,
                      const std::optional<std::string>& bundleID, bool leftAlone,
                      const std::optional<std::string>& ownBundleID, SecretHandling handling,
                      Date now, const uuid::Uuid& id,
                      std::int32_t timeLimit = Regex::kDefaultTimeLimit);
// The first 24 hexadecimal digits of SHA-256 over app name, title, subtitle and body joined
// with U+001F.
std::string fingerprint(const BannerParts& parts, std::string_view appName);
}  // namespace NotificationIntake

// Remembers banners seen within `window` seconds.
class BannerDeduper {
 public:
  explicit BannerDeduper(double window) : window_(window) {}
  double window() const { return window_; }
  bool isNew(const std::string& key, Date now);
  void reset() { seen_.clear(); }
  std::size_t count() const { return seen_.size(); }

 private:
  double window_;
  std::map<std::string, Date> seen_;
};

}  // namespace kelvo
