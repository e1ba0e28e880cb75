/*
 * Turns the raw reading of a notification banner into a decision to keep or drop it.
 * BannerParser::parse cuts the reading into app name, title, subtitle and body, and
 * NotificationIntake::decide takes such parts, checks the app first and the text second, and
 * either drops the banner with a reason or builds a NotificationItem. The privacy functions share
 * codesIn, which finds one-time codes with a regex and a word scan and treats a timed-out search
 * as one code covering the whole text. fingerprint condenses parts into a short key, and
 * BannerDeduper keeps the last sighting of each key it is given between calls.
 */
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

// Accepts exactly the two words toString writes, case included; any other text gives no value, so
// the caller has to choose the fallback.
std::optional<SecretHandling> secretHandlingFromString(std::string_view text) {
  if (text == "skip") return SecretHandling::skip;
  if (text == "redact") return SecretHandling::redact;
  return std::nullopt;
}

std::vector<SecretHandling> allSecretHandlings() {
  return {SecretHandling::skip, SecretHandling::redact};
}

namespace {

// Indexed by the numeric value of IntakeDecision::Reason, so the order must stay that of the enum.
// Both conversions below rely on it: looksSensitive is value 3 and entry 3.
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
      // Splits are counted by pieces, so the limit is tested only after a piece was added.
      // "=a=b=c" with a limit of 1 skips the leading "=", cuts after "a" and leaves "b=c" whole
      // for the line after the loop.
      if (appended && pieces.size() == maxSplits) break;
      continue;
    }
    ++at;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// Removes the directional isolates U+2068 and U+2069, then trims. They have to go before parse
// compares texts, because an invisible mark would make equal texts differ and keep "9:41" from
// matching a time stamp as a whole.
std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t begin = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (c == 0x2068 || c == 0x2069) continue;
    // Copies the bytes the decoder stepped over rather than encoding the code point again, so
    // whatever is kept stays byte for byte as it came in.
    out.append(text.substr(begin, offset - begin));
  }
  return std::string(text::trimWhitespaceAndNewlines(out));
}

// Cuts a description such as "Messages, Lunch, See you" into its trimmed pieces. Empty pieces are
// left out, and parse depends on that: an empty piece would count as a prefix of every text there.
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

// Needs at least one text. One text is a title, two are title and body, and from three on the
// second is the subtitle and the rest become the lines of the body.
void fillFromTexts(BannerParts& parts, const std::vector<std::string>& kept) {
  parts.title = kept[0];
  if (kept.size() == 2) parts.body = kept[1];
  if (kept.size() >= 3) {
    parts.subtitle = kept[1];
    parts.body = join(kept, 2, "\n");
  }
}

// Written for lower-cased text matched as a whole: "9:41", "21.30" and "9:41 p.m." fit. Being a
// function-local static, the pattern is compiled on the first call, and C++ makes that
// initialisation thread-safe.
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
      "\\b(?:verification|verify|one[- ]time|security|login|log[- ]in|logging[- ]in|sign[- ]in|"
      "signin|confirmation|auth(?:entication|orization)?|access|2fa|mfa|otp|passcode|password|"
      "token|pin|code)\\b",
      Regex::Options{.caseInsensitive = true});
  return regex;
}

// A "." or ":" next to the digits refuses them only when it joins them to more digits (a
// decimal, a time, a version): a code may end a sentence or stand after "code:".
const Regex& otpDigits() {
  // The first form takes an optional prefix and two digit groups, as in "G-482913" or "482 913",
  // but needs at least five digits (3 + 2). The second form is there for four-digit codes such as
  // "4829". The look-arounds also refuse a neighbouring digit, so an unbroken run of nine digits
  // yields nothing instead of its first eight.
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

// ---- Codes of letters and digits, and digits one by one ----
//
// Sign-in codes also come as capitals and digits ("A7K-29Q", "ABX294", "K7Q-P2X-9ZM"), as
// groups of digits ("48 29 13") and as digits spaced out to be read aloud ("4 8 2 9 1 3").
// They are read from the text's ASCII words (runs of letters and digits; any other character
// ends a word, so a code glued to CJK text is still one) in a single pass.

struct CodeWord {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t digits = 0;
  bool capitalsAndDigits = false;  // no lower-case letter
};

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAsciiAlphanumeric(char c) {
  return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "Use A7K-29Q" gives the words "Use", "A7K" and "29Q". The bytes of a multi-byte UTF-8 character
// lie outside all three ASCII ranges, so each of them ends a word and no offset falls inside such
// a character.
std::vector<CodeWord> codeWords(std::string_view text) {
  std::vector<CodeWord> words;
  for (std::size_t i = 0; i < text.size();) {
    if (!isAsciiAlphanumeric(text[i])) {
      ++i;
      continue;
    }
    CodeWord word{i, i, 0, true};
    for (; i < text.size() && isAsciiAlphanumeric(text[i]); ++i) {
      if (isAsciiDigit(text[i])) ++word.digits;
      if (text[i] >= 'a' && text[i] <= 'z') word.capitalsAndDigits = false;
    }
    word.end = i;
    words.push_back(word);
  }
  return words;
}

// Two words joined by one blank or dash.
bool joined(std::string_view text, const CodeWord& a, const CodeWord& b) {
  return b.begin == a.end + 1 && (text[a.end] == ' ' || text[a.end] == '-');
}

// The same refusals as `otpDigits`: no code right after "/", "#" or a currency sign, or after
// a digit and "." or ":" (a decimal, a time); none right before "/", "%", or "." or ":" and a
// digit.
bool standsApart(std::string_view text, std::size_t begin, std::size_t end) {
  const std::string_view before = text.substr(0, begin);
  // Compared as strings, not as single characters, because the euro and pound signs take several
  // bytes in UTF-8.
  for (std::string_view sign : {"/", "#", "$", "\u20AC", "\u00A3"}) {
    if (before.ends_with(sign)) return false;
  }
  // "3.4829" is refused for the digit before the point, while "code:4829" passes because an "e"
  // stands before the colon. The begin >= 2 test must come first, since it guards the read two
  // bytes back.
  if (begin >= 2 && (text[begin - 1] == '.' || text[begin - 1] == ':') &&
      isAsciiDigit(text[begin - 2])) {
    return false;
  }
  if (end < text.size()) {
    const char next = text[end];
    if (next == '/' || next == '%') return false;
    if ((next == '.' || next == ':') && end + 1 < text.size() && isAsciiDigit(text[end + 1])) {
      return false;
    }
  }
  return true;
}

// "10 PM", "9AM": an hour, not a code.
bool isHour(std::string_view squashed) {
  if (squashed.size() < 3 || squashed.size() > 4) return false;
  const std::string_view tail = squashed.substr(squashed.size() - 2);
  if (tail != "AM" && tail != "PM") return false;
  const std::string_view hour = squashed.substr(0, squashed.size() - 2);
  return std::all_of(hour.begin(), hour.end(), isAsciiDigit);
}

// Codes of one to three groups of capitals and digits (4 to 10 characters without the joins,
// two digits at least), and of 4 to 8 digits written one by one, in order and apart.
std::vector<NotificationPrivacy::Range> groupedCodes(std::string_view text) {
  const std::vector<CodeWord> words = codeWords(text);
  std::vector<NotificationPrivacy::Range> codes;
  auto singleDigit = [&](const CodeWord& w) { return w.end - w.begin == 1 && w.digits == 1; };
  std::size_t i = 0;
  while (i < words.size()) {
    // Only a whole row of such digits is read: nine or more are a count, not a code.
    const bool rowStart =
        i == 0 || !singleDigit(words[i - 1]) || !joined(text, words[i - 1], words[i]);
    if (singleDigit(words[i]) && rowStart) {
      std::size_t j = i;
      while (j + 1 < words.size() && singleDigit(words[j + 1]) &&
             joined(text, words[j], words[j + 1])) {
        ++j;
      }
      const std::size_t count = j - i + 1;
      if (count >= 4 && count <= 8 && standsApart(text, words[i].begin, words[j].end)) {
        codes.push_back({words[i].begin, words[j].end});
        i = j + 1;
        continue;
      }
    }
    std::size_t taken = 0;
    // Longest first, so that "K7Q-P2X-9ZM" is taken as one code of 9 characters and 3 digits
    // before a shorter part of it is tried. The bound of words.size() - i keeps the last group
    // inside the list.
    for (std::size_t groups = std::min<std::size_t>(3, words.size() - i); groups > 0 && !taken;
         --groups) {
      std::size_t characters = 0, digits = 0;
      std::string squashed;
      bool fits = true;
      for (std::size_t k = i; k < i + groups && fits; ++k) {
        const CodeWord& w = words[k];
        fits = w.capitalsAndDigits && (k == i || joined(text, words[k - 1], w));
        characters += w.end - w.begin;
        digits += w.digits;
        squashed += text.substr(w.begin, w.end - w.begin);
      }
      const std::size_t begin = words[i].begin, end = words[i + groups - 1].end;
      if (!fits || characters < 4 || characters > 10 || digits < 2 || isHour(squashed) ||
          !standsApart(text, begin, end)) {
        continue;
      }
      // The all-digits test limits the year exemption to plain numbers: "20 24" squashes to "2024"
      // and is skipped, but "AB2024" stays a code, although isYear ignores the letters and would
      // call it a year.
      if (digits == characters && isYear(squashed)) continue;
      codes.push_back({begin, end});
      taken = groups;
    }
    i += taken > 0 ? taken : 1;
  }
  return codes;
}

// Both lists in order, overlapping ranges made one.
std::vector<NotificationPrivacy::Range> merged(std::vector<NotificationPrivacy::Range> a,
                                               const std::vector<NotificationPrivacy::Range>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end(), [](const auto& x, const auto& y) {
    return x.begin < y.begin || (x.begin == y.begin && x.end > y.end);
  });
  std::vector<NotificationPrivacy::Range> out;
  for (const auto& range : a) {
    if (!out.empty() && range.begin < out.back().end) {
      out.back().end = std::max(out.back().end, range.end);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

// The codes are read in the redactor's plain view of the text, so that a code joined by a
// no-break space or a typographic dash ("48 29 13", "A7K‑29Q", "48–29–13") reads as the
// shapes above; the ranges are the text's own.
std::vector<NotificationPrivacy::Range> codesIn(std::string_view original, bool requireKeyword,
                                                std::int32_t timeLimit) {
  using NotificationPrivacy::Range;
  const std::vector<Range> whole{Range{0, original.size()}};
  const std::optional<Redactor::PlainView> view = Redactor::plainView(original);
  // Points into view->text, so `view` has to live as long as `text` is in use.
  const std::string_view text = view ? std::string_view(view->text) : original;
  auto inOriginal = [&](std::vector<Range> ranges) {
    if (!view) return ranges;
    for (Range& range : ranges) {
      const RedactionMatch::Range mapped = view->toOriginal({range.begin, range.end});
      range = {mapped.begin, mapped.end};
    }
    return ranges;
  };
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
  return inOriginal(merged(std::move(codes), groupedCodes(text)));
}

// Needs ordered ranges that do not overlap and belong to this very text, as codesIn returns them.
// It works from the last to the first because "[CODE]" may differ in length from the code: turning
// the 7 bytes of "482 913" into 6 would shift every later offset by one.
std::string replaceCodes(std::string text, const std::vector<NotificationPrivacy::Range>& codes) {
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    text.replace(it->begin, it->end - it->begin, "[CODE]");
  }
  return text;
}

// The result is copied into a string because the trimmed view refers to the lower-cased temporary,
// which is gone once the statement ends.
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

// Both ends must fit, case included: "AXNotificationCenterBanner" passes, while a longer name such
// as "AXNotificationCenterBannerStack" fails on its ending. A missing subrole is no banner.
bool isBanner(const std::optional<std::string>& subrole) {
  if (!subrole) return false;
  const std::string_view s = *subrole;
  return s.starts_with("AXNotificationCenter") && (s.ends_with("Banner") || s.ends_with("Alert"));
}

bool looksLikeHistory(int bannerCount) {
  return bannerCount >= historyThreshold;
}

// Both patterns must match the whole text, so "5m ago" is a time stamp but "back 5m ago" is
// content and stays in the banner.
bool isTimestamp(std::string_view lowercased) {
  if (lowercased == "now" || lowercased == "just now" || lowercased == "yesterday" ||
      lowercased == "today") {
    return true;
  }
  // A time-out counts as no match: the text is kept, never lost.
  return clockTime().matchWhole(lowercased).match || relativeTime().matchWhole(lowercased).match;
}

// Returns the first bundleIdentifier that has a value. Each piece is split at its first "=" only,
// so "bundleIdentifier=a=b" gives "a=b"; a piece without a key or without a value has fewer than
// two halves and is passed over.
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

// Takes title, subtitle and body from the texts when any survive the filter, and uses the
// description mainly for the app name. Only when no text is left does the description supply
// everything: "Messages, Lunch, Soup, bread" becomes app "Messages", title "Lunch" and body "Soup,
// bread", the comma restored by the join.
std::optional<BannerParts> parse(const BannerReading& reading) {
  if (!isBanner(reading.subrole)) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string& raw : reading.texts) {
    std::string cleaned = clean(raw);
    if (cleaned.empty()) continue;
    if (isTimestamp(text::lowercased(cleaned))) continue;
    // Drops an exact repeat of an earlier text, so a string exposed twice does not take up the
    // subtitle or body position.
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
          // The description's first piece is taken as the app name only if a later piece agrees
          // with the first text. The prefix test runs both ways because either side may be the
          // longer: a title "Soup, bread" arrives here as the pieces "Soup" and "bread", and
          // starts with the first of them.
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

// Looked up with the result of normalisedName, so an entry must be lower-case and without outer
// blanks or it can never match.
const std::set<std::string>& passwordManagerNames() {
  static const std::set<std::string> names{
      "1password", "1password 7", "bitwarden", "passwords", "keychain access",
      "lastpass",  "dashlane",    "keepassxc", "enpass",    "proton pass"};
  return names;
}

// Either sign is enough: an excluded bundle identifier decides at once, whatever the name says,
// and the name is consulted only after that. With neither present the answer is no.
bool isPasswordManager(const std::optional<std::string>& bundleID,
                       const std::optional<std::string>& name) {
  if (bundleID && ContextPrivacy::alwaysExcluded().count(*bundleID) != 0) return true;
  if (!name) return false;
  return passwordManagerNames().count(normalisedName(*name)) != 0;
}

// The keyword is what separates a code from other numbers: "Your login code is 482913" gives
// [19,25), while "Order 482913" gives nothing.
std::vector<Range> oneTimeCodes(std::string_view text, std::int32_t timeLimit) {
  return codesIn(text, true, timeLimit);
}

bool isCodeMessage(std::string_view body, std::int32_t timeLimit) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(body);
  if (trimmed.empty()) return false;
  const auto codes = codesIn(trimmed, false, timeLimit);
  // One range must cover everything: "482913" gives [0,6) in a text of 6 bytes, while "482913
  // thanks" has 13. A time-out also ends up here as one full range, so the body then counts as a
  // code.
  return codes.size() == 1 && codes[0].begin == 0 && codes[0].end == trimmed.size();
}

bool hasCodeKeyword(std::string_view text, std::int32_t timeLimit) {
  auto found = otpKeyword().find(RegexText(text), 0, timeLimit);
  return found.timedOut || found.match.has_value();
}

// One redaction result serves both the secret detector and the check of kinds. The search for
// one-time codes runs last, on the original text, and only when the shared rules found nothing.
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
  // Searched in the redacted text, not the original, since the placeholders have already moved the
  // offsets. This stays a statement of its own because the next line moves `redacted` away.
  auto codes = codesIn(redacted, true, timeLimit);
  return replaceCodes(std::move(redacted), codes);
}

std::string redactKnowingKeyword(std::string_view text, std::int32_t timeLimit) {
  std::string redacted = Redactor::redact(text).text;
  // The keyword search is switched off, so a field holding just "482913" is still caught although
  // nothing in it says code.
  auto codes = codesIn(redacted, false, timeLimit);
  return replaceCodes(std::move(redacted), codes);
}

}  // namespace NotificationPrivacy

namespace NotificationIntake {

// The order of the checks fixes the reason reported: a password manager the user also left alone
// is dropped as passwordManager. The app checks need no look at the text, so the text of a banner
// they drop is never scanned. From the sensitivity check on, skip drops the banner and redact
// rewrites each field.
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
  // Both names are checked because the caller's app name and the one parsed from the banner may
  // differ.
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
  // Joining the fields lets a keyword in the title count for a code in the body; the line feeds
  // keep the last word of one field from running into the first of the next.
  const std::string joined = parts.title + "\n" + parts.subtitle.value_or("") + "\n" + parts.body;
  // A text message of a code alone comes under the sender's name, with no keyword anywhere.
  const bool codeMessage = NotificationPrivacy::isCodeMessage(parts.body, timeLimit);
  if (codeMessage || NotificationPrivacy::looksSensitive(joined, timeLimit)) {
    if (handling == SecretHandling::skip) return drop(Reason::looksSensitive);
    // The keyword may sit in one field and the code in another ("Login code" / "482913"):
    // the joined text decides whether codes are looked for in every field.
    const bool keyword = NotificationPrivacy::hasCodeKeyword(joined, timeLimit);
    auto redactField = [&](const std::string& field, bool knowingKeyword) {
      return knowingKeyword ? NotificationPrivacy::redactKnowingKeyword(field, timeLimit)
                            : NotificationPrivacy::redact(field, timeLimit);
    };
    item.title = redactField(item.title, keyword);
    if (item.subtitle) item.subtitle = redactField(*item.subtitle, keyword);
    // codeMessage was decided from the body alone, so it lifts the need for a keyword here and not
    // in the title or subtitle.
    item.body = redactField(item.body, keyword || codeMessage);
    item.redacted = true;
  }
  return IntakeDecision{IntakeDecision::Keep{std::move(item)}};
}

// The separator keeps the field borders in the hash: without it title "ab" with body "c" would
// equal title "a" with body "bc". A missing subtitle and an empty one give the same key, and the
// bundle identifier plays no part.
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

// Old entries must go before the lookup, or an expired key would still count as a repeat. The time
// is stamped on repeats too, so the window slides: with a window of 10, sightings at 0, 8 and 16
// give one new banner and two repeats, while sightings at 0 and 10 are both new.
bool BannerDeduper::isNew(const std::string& key, Date now) {
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second >= window_; });
  const bool isNew = seen_.count(key) == 0;
  seen_[key] = now;
  return isNew;
}

}  // namespace kelvo
