/*
 * Reads JSON members whose name and type vary from one source to the next, and keeps the tally of
 * how well a source was understood. The readers take a list of keys and try them in order; a
 * number may be a JSON number or a text that reads wholly as one. Input that does not fit gives an
 * empty optional, not an error. Health counts add up and their dates move only forward, so sources
 * can be merged in any order, and the status is worked out from them on demand.
 */
#include "AI/Usage/Loose.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvo {

namespace {

// Up to this magnitude a double holds whole numbers exactly; beyond it neighbouring integers start
// to merge.
constexpr double maxExactInteger = 9007199254740992.0;  // 2^53

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The range test must come before
// the cast, since casting a double that does not fit the integer type is undefined.
std::optional<std::int64_t> truncated(double number) {
  if (!std::isfinite(number) || std::fabs(number) > maxExactInteger) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(number));
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return false;
  }
  return true;
}

// Epoch seconds, or milliseconds when the number is too large to be seconds; nothing for a
// number that is not positive.
std::optional<Date> epoch(double number) {
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(number > 0) || !std::isfinite(number)) return std::nullopt;
  // 1'700'000'000'000 becomes 1'700'000'000, while exactly 10'000'000'000 still counts as seconds.
  return number > 10'000'000'000.0 ? number / 1000.0 : number;
}

// A member that is present but that `read` cannot use does not end the search; the next key gets
// its turn.
template <typename Read>
auto firstOf(const JSONValue* value, loose::Keys keys, Read read) -> decltype(read(*value)) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  for (std::string_view key : keys) {
    const JSONValue* member = (*value)[key];
    if (member == nullptr) continue;
    if (auto result = read(*member)) return result;
  }
  return std::nullopt;
}

}  // namespace

namespace loose {

std::optional<double> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The end test refuses trailing text such as "12px". "inf" and "nan" do parse, so callers test
  // for finiteness themselves.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return result;
}

std::optional<Date> internetDate(std::string_view text) {
  // The shape is checked here; the calendar checks the ranges of the fields.
  if (text.size() < 20 || !digits(text, 0, 4) || text[4] != '-' || !digits(text, 5, 2) ||
      text[7] != '-' || !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2) || text[13] != ':' || !digits(text, 14, 2) || text[16] != ':' ||
      !digits(text, 17, 2)) {
    return std::nullopt;
  }
  // The minimum length of 20 checked above makes this index valid.
  std::size_t at = 19;
  if (text[at] == '.') {
    std::size_t start = ++at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == start) return std::nullopt;
  }
  // The zone must be all that is left: "Z" or "+02:00" pass, "+0200" or anything trailing does
  // not.
  std::string_view zone = text.substr(at);
  bool zoneOK = zone == "Z" || zone == "z" ||
                (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
                 zone[3] == ':' && digits(zone, 4, 2));
  if (!zoneOK) return std::nullopt;
  return calendar::parseISO8601(text);
}

std::optional<std::string> string(const JSONValue* value, Keys keys) {
  return firstOf(value, keys, [](const JSONValue& member) -> std::optional<std::string> {
    const std::string* text = member.stringValue();
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
  });
}

std::optional<std::int64_t> int64(const JSONValue* value, Keys keys) {
  return firstOf(value, keys, [](const JSONValue& member) -> std::optional<std::int64_t> {
    if (auto number = member.doubleValue()) return truncated(*number);
    if (const std::string* text = member.stringValue()) {
      if (auto number = parseNumber(*text)) return truncated(*number);
    }
    return std::nullopt;
  });
}

std::optional<double> number(const JSONValue* value, Keys keys) {
  return firstOf(value, keys, [](const JSONValue& member) -> std::optional<double> {
    std::optional<double> number = member.doubleValue();
    if (!number) {
      if (const std::string* text = member.stringValue()) number = parseNumber(*text);
    }
    if (number && std::isfinite(*number)) return number;
    return std::nullopt;
  });
}

// Does not use `firstOf`, because here the first numeric member settles the answer even when it
// yields no date.
std::optional<Date> date(const JSONValue* value, Keys keys) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  for (std::string_view key : keys) {
    const JSONValue* member = (*value)[key];
    if (member == nullptr) continue;
    std::optional<double> epochNumber;
    if (const std::string* text = member->stringValue()) {
      if (auto parsed = internetDate(*text)) return parsed;
      epochNumber = parseNumber(*text);
      if (!epochNumber) continue;
    } else if (auto number = member->doubleValue()) {
      epochNumber = number;
    } else {
      continue;
    }
    // A zero, negative or not-a-number epoch says "no time": later keys are not consulted.
    return epoch(*epochNumber);
  }
  return std::nullopt;
}

}  // namespace loose

void SourceHealth::merge(const SourceHealth& other) {
  auto add = [](std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum that would overflow stays at the largest value instead of wrapping round.
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
  };
  seen = add(seen, other.seen);
  understood = add(understood, other.understood);
  auto later = [](std::optional<Date>& mine, const std::optional<Date>& theirs) {
    if (theirs && (!mine || *theirs > *mine)) mine = theirs;
  };
  later(lastRead, other.lastRead);
  later(newestData, other.newestData);
}

void SourceHealth::noteData(Date date) {
  if (!newestData || date > *newestData) newestData = date;
}

SourceHealth::Status SourceHealth::status() const {
  if (!lastRead) return Status::notFound;
  if (seen == 0) return Status::noData;
  // Nineteen lines with none understood still count as ok; the twentieth tips it, and a single
  // understood line prevents it.
  if (understood == 0 && seen >= 20) return Status::unrecognized;
  return Status::ok;
}

std::string_view toString(SourceHealth::Status status) {
  switch (status) {
    case SourceHealth::Status::notFound:
      return "notFound";
    case SourceHealth::Status::noData:
      return "noData";
    case SourceHealth::Status::ok:
      return "ok";
    case SourceHealth::Status::unrecognized:
      return "unrecognized";
  }
  // Reached only by a value outside the enumerators.
  return "ok";
}

}  // namespace kelvo
