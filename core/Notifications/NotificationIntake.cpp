#include "Notifications/NotificationIntake.h"

#include <algorithm>
#include <charconv>

#include "Clips.h"
#include "Context/ContextPrivacy.h"
#include "Platform/Hash.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {

std::string_view toString(SecretHandling handling) {
  return handling == SecretHandling::skip ? "skip" : "redact";
}

std::optional<SecretHandling> secretHandlingFromString(std::string_view text) {
  if (text == "skip") return SecretHandling::skip;
  if (text == "redact") return SecretHandling::redact;
  return std::nullopt;
}

std::vector<SecretHandling> allSecretHandlings() {
  return {SecretHandling::skip, SecretHandling::redact};
}

namespace {

constexpr std::string_view kReasonNames[] = {"kelvo", "passwordManager", "leftAlone",
                                             "looksSensitive", "empty"};

// Swift's split(separator:) with empty pieces omitted and at most `maxSplits` splits; an
// omitted empty piece does not count as a split.
std::vector<std::string_view> splitOmittingEmpty(std::string_view text, char separator,
                                                 std::size_t maxSplits) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == separator) {
      bool appended = false;
      if (at > start) {
        pieces.push_back(text.substr(start, at - start));
        appended = true;
      }
      ++at;
      start = at;
      if (appended && pieces.size() == maxSplits) break;
      continue;
    }
    ++at;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t begin = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (c == 0x2068 || c == 0x2069) continue;
    out.append(text.substr(begin, offset - begin));
  }
  return std::string(text::trimWhitespaceAndNewlines(out));
}

std::vector<std::string> descriptionParts(std::string_view description) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = description.find(", ", start);
    const std::string_view piece = text::trimWhitespace(
        description.substr(start, at == description.npos ? description.npos : at - start));
    if (!piece.empty()) parts.emplace_back(piece);
    if (at == description.npos) break;
    start = at + 2;
  }
  return parts;
}

std::string join(const std::vector<std::string>& pieces, std::size_t from, std::string_view glue) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (i > from) out += glue;
    out += pieces[i];
  }
  return out;
}

void fillFromTexts(BannerParts& parts, const std::vector<std::string>& kept) {
  parts.title = kept[0];
  if (kept.size() == 2) parts.body = kept[1];
  if (kept.size() >= 3) {
    parts.subtitle = kept[1];
    parts.body = join(kept, 2, "\n");
  }
}

const Regex& clockTime() {
  static const Regex regex("\\d{1,2}[:.]\\d{2}(\\s?[ap]\\.?m\\.?)?");
  return regex;
}

const Regex& relativeTime() {
  static const Regex regex("\\d{1,3}\\s?(s|m|min|mins|h|hr|hrs|d|w)( ago)?");
  return regex;
}

const Regex& otpKeyword() {
  static const Regex regex(
      "\\b(?:verification|verify|one[- ]time|security|login|log[- ]in|sign[- ]in|signin|"
      "confirmation|auth(?:entication|orization)?|access|2fa|mfa|otp|passcode|pin|code)\\b",
      Regex::Options{.caseInsensitive = true});
  return regex;
}

// A "." or ":" next to the digits refuses them only when it joins them to more digits (a
// decimal, a time, a version): a code may end a sentence or stand after "code:".
const Regex& otpDigits() {
  static const Regex regex(
      "(?<![\\d/#$\u20AC\u00A3]|\\d[.:])(?:[A-Z]{1,3}-)?\\d{3,4}[- ]?\\d{2,4}(?![\\d/%]|[.:]\\d)|"
      "(?<![\\d/#$\u20AC\u00A3]|\\d[.:])\\d{4,8}(?![\\d/%]|[.:]\\d)");
  return regex;
}

// Four numbers that read as a whole number from 1900 to 2100 (only ASCII digits read).
bool isYear(std::string_view match) {
  std::string digits;
  std::size_t numbers = 0;
  std::size_t offset = 0;
  while (offset < match.size()) {
    const char32_t c = text::nextCodePoint(match, offset);
    if (!text::isNumber(c)) continue;
    ++numbers;
    if (c >= '0' && c <= '9') digits.push_back(static_cast<char>(c));
  }
  if (numbers != 4 || digits.size() != 4) return false;
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value >= 1900 && value <= 2100;
}

std::vector<NotificationPrivacy::Range> codesIn(std::string_view text, bool requireKeyword,
                                                std::int32_t timeLimit) {
  using NotificationPrivacy::Range;
  const std::vector<Range> whole{Range{0, text.size()}};
  const RegexText searched(text);
  if (requireKeyword) {
    auto keyword = otpKeyword().find(searched, 0, timeLimit);
    if (keyword.timedOut) return whole;
    if (!keyword.match) return {};
  }
  auto found = otpDigits().findAll(searched, timeLimit);
  if (found.timedOut) return whole;
  std::vector<Range> codes;
  for (const auto& match : found.matches) {
    const auto& range = *match.groups[0];
    if (isYear(text.substr(range.begin, range.end - range.begin))) continue;
    codes.push_back({range.begin, range.end});
  }
  return codes;
}

std::string replaceCodes(std::string text, const std::vector<NotificationPrivacy::Range>& codes) {
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    text.replace(it->begin, it->end - it->begin, "[CODE]");
  }
  return text;
}

std::string normalisedName(std::string_view name) {
  return std::string(text::trimWhitespace(text::lowercased(name)));
}

}  // namespace

std::string_view toString(IntakeDecision::Reason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)];
}

std::optional<IntakeDecision::Reason> intakeReasonFromString(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kReasonNames); ++i) {
    if (kReasonNames[i] == text) return static_cast<IntakeDecision::Reason>(i);
  }
  return std::nullopt;
}

namespace BannerParser {

bool isBanner(const std::optional<std::string>& subrole) {
  if (!subrole) return false;
  const std::string_view s = *subrole;
  return s.starts_with("AXNotificationCenter") && (s.ends_with("Banner") || s.ends_with("Alert"));
}

bool looksLikeHistory(int bannerCount) {
  return bannerCount >= historyThreshold;
}

bool isTimestamp(std::string_view lowercased) {
  if (lowercased == "now" || lowercased == "just now" || lowercased == "yesterday" ||
      lowercased == "today") {
    return true;
  }
  // A time-out counts as no match: the text is kept, never lost.
  return clockTime().matchWhole(lowercased).match || relativeTime().matchWhole(lowercased).match;
}

std::optional<std::string> bundleID(const std::optional<std::string>& stackingID) {
  if (!stackingID) return std::nullopt;
  for (std::string_view piece : splitOmittingEmpty(*stackingID, ',', SIZE_MAX)) {
    auto halves = splitOmittingEmpty(piece, '=', 1);
    if (halves.size() != 2) continue;
    const std::string_view key = text::trimWhitespace(halves[0]);
    const std::string_view value = text::trimWhitespace(halves[1]);
    if (key == "bundleIdentifier" && !value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<BannerParts> parse(const BannerReading& reading) {
  if (!isBanner(reading.subrole)) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string& raw : reading.texts) {
    std::string cleaned = clean(raw);
    if (cleaned.empty()) continue;
    if (isTimestamp(text::lowercased(cleaned))) continue;
    if (std::find(kept.begin(), kept.end(), cleaned) != kept.end()) continue;
    kept.push_back(std::move(cleaned));
  }
  const std::vector<std::string> described =
      descriptionParts(clean(reading.description.value_or("")));
  BannerParts parts;
  if (described.size() >= 2) {
    if (!kept.empty()) {
      const std::string& first = kept[0];
      if (first != described[0]) {
        for (std::size_t i = 1; i < described.size(); ++i) {
          if (first.starts_with(described[i]) || described[i].starts_with(first)) {
            parts.appName = described[0];
            break;
          }
        }
      }
      fillFromTexts(parts, kept);
    } else {
      parts.appName = described[0];
      parts.title = described[1];
      parts.body = join(described, 2, ", ");
    }
  } else {
    if (kept.empty()) return std::nullopt;
    fillFromTexts(parts, kept);
  }
  parts.bundleID = bundleID(reading.stackingID);
  if (parts.title.empty() && parts.body.empty()) return std::nullopt;
  return parts;
}

}  // namespace BannerParser

namespace NotificationPrivacy {

const std::set<std::string>& passwordManagerNames() {
  static const std::set<std::string> names{
      "1password", "1password 7", "bitwarden", "passwords", "keychain access",
      "lastpass",  "dashlane",    "keepassxc", "enpass",    "proton pass"};
  return names;
}

bool isPasswordManager(const std::optional<std::string>& bundleID,
                       const std::optional<std::string>& name) {
  if (bundleID && ContextPrivacy::alwaysExcluded().count(*bundleID) != 0) return true;
  if (!name) return false;
  return passwordManagerNames().count(normalisedName(*name)) != 0;
}

std::vector<Range> oneTimeCodes(std::string_view text, std::int32_t timeLimit) {
  return codesIn(text, true, timeLimit);
}

bool hasCodeKeyword(std::string_view text, std::int32_t timeLimit) {
  auto found = otpKeyword().find(RegexText(text), 0, timeLimit);
  return found.timedOut || found.match.has_value();
}

bool looksSensitive(std::string_view text, std::int32_t timeLimit) {
  if (text.empty()) return false;
  const RedactionResult redacted = Redactor::redact(text);
  if (SecretDetector::isSecret(text, redacted)) return true;
  const auto& kinds = redacted.kinds;
  // A door or sign-in code found by the shared rules is as sensitive as a one-time code.
  if (kinds.count(RedactionMatch::Kind::secret) != 0 ||
      kinds.count(RedactionMatch::Kind::card) != 0 ||
      kinds.count(RedactionMatch::Kind::code) != 0) {
    return true;
  }
  return !oneTimeCodes(text, timeLimit).empty();
}

std::string redact(std::string_view text, std::int32_t timeLimit) {
  std::string redacted = Redactor::redact(text).text;
  auto codes = codesIn(redacted, true, timeLimit);
  return replaceCodes(std::move(redacted), codes);
}

std::string redactKnowingKeyword(std::string_view text, std::int32_t timeLimit) {
  std::string redacted = Redactor::redact(text).text;
  auto codes = codesIn(redacted, false, timeLimit);
  return replaceCodes(std::move(redacted), codes);
}

}  // namespace NotificationPrivacy

namespace NotificationIntake {

IntakeDecision decide(const BannerParts& parts, std::string_view appName,
                      const std::optional<std::string>& bundleID, bool leftAlone,
                      const std::optional<std::string>& ownBundleID, SecretHandling handling,
                      Date now, const uuid::Uuid& id, std::int32_t timeLimit) {
  using Reason = IntakeDecision::Reason;
  auto drop = [](Reason reason) { return IntakeDecision{IntakeDecision::Drop{reason}}; };
  if (bundleID && ownBundleID && *bundleID == *ownBundleID) return drop(Reason::kelvo);
  if (bundleID && ContextPrivacy::alwaysExcluded().count(*bundleID) != 0) {
    return drop(Reason::passwordManager);
  }
  const auto& managers = NotificationPrivacy::passwordManagerNames();
  if (managers.count(normalisedName(appName)) != 0 ||
      (parts.appName && managers.count(normalisedName(*parts.appName)) != 0)) {
    return drop(Reason::passwordManager);
  }
  if (leftAlone) return drop(Reason::leftAlone);
  if (parts.title.empty() && parts.subtitle.value_or("").empty() && parts.body.empty()) {
    return drop(Reason::empty);
  }
  NotificationItem item;
  item.id = id;
  item.appName = std::string(appName);
  item.bundleID = bundleID;
  item.title = parts.title;
  item.subtitle = parts.subtitle;
  item.body = parts.body;
  item.receivedAt = now;
  const std::string joined = parts.title + "\n" + parts.subtitle.value_or("") + "\n" + parts.body;
  if (NotificationPrivacy::looksSensitive(joined, timeLimit)) {
    if (handling == SecretHandling::skip) return drop(Reason::looksSensitive);
    // The keyword may sit in one field and the code in another ("Login code" / "482913"):
    // the joined text decides whether codes are looked for in every field.
    const bool keyword = NotificationPrivacy::hasCodeKeyword(joined, timeLimit);
    auto redactField = [&](const std::string& field) {
      return keyword ? NotificationPrivacy::redactKnowingKeyword(field, timeLimit)
                     : NotificationPrivacy::redact(field, timeLimit);
    };
    item.title = redactField(item.title);
    if (item.subtitle) item.subtitle = redactField(*item.subtitle);
    item.body = redactField(item.body);
    item.redacted = true;
  }
  return IntakeDecision{IntakeDecision::Keep{std::move(item)}};
}

std::string fingerprint(const BannerParts& parts, std::string_view appName) {
  std::string joined(appName);
  joined += '\x1F';
  joined += parts.title;
  joined += '\x1F';
  joined += parts.subtitle.value_or("");
  joined += '\x1F';
  joined += parts.body;
  return hash::toHex(hash::sha256(joined)).substr(0, 24);
}

}  // namespace NotificationIntake

bool BannerDeduper::isNew(const std::string& key, Date now) {
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second >= window_; });
  const bool isNew = seen_.count(key) == 0;
  seen_[key] = now;
  return isNew;
}

}  // namespace kelvo
