/*
 * Turns a capture's date, app, client and title into a file base name, probes for a path that is
 * free, and reads a capture time back out of a file name. Rendering fills the template's tokens,
 * with free text reduced to slugs, fits the title into the length the other parts leave, then
 * tidies the whole and cuts it if it is still too long. Lengths are counted in user-perceived
 * characters, not bytes, by one splitter that tidying and cutting share. Apart from constants,
 * nothing is kept between calls.
 */
#include "Naming.h"

#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/TextFold.h"

namespace kelvo {
namespace {

// The user-perceived characters of `text`, in order.
std::vector<std::string_view> characters(std::string_view text) {
  // The views point into the caller's text, which must outlive the result.
  std::vector<std::string_view> out;
  bool plainASCII = true;
  for (char c : text) {
    // A carriage return also rules out the byte-by-byte path, because CR LF counts as one
    // character.
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') plainASCII = false;
  }
  out.reserve(text.size());
  if (plainASCII) {
    for (size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
    return out;
  }
  while (!text.empty()) {
    std::string_view first = text::graphemePrefix(text, 1);
    if (first.empty()) first = text.substr(0, 1);  // never loop without progress
    out.push_back(first);
    text.remove_prefix(first.size());
  }
  return out;
}

bool isASCIILetterOrDigit(std::string_view character) {
  if (character.size() != 1) return false;
  char c = character[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The search resumes after the inserted text, so a replacement that holds the token is not
// expanded again. The token must not be empty, or the search would never run out of matches.
void replaceAll(std::string& text, std::string_view token, std::string_view replacement) {
  size_t at = 0;
  while ((at = text.find(token, at)) != std::string::npos) {
    text.replace(at, token.size(), replacement);
    at += replacement.size();
  }
}

std::string padded(int value, int width) {
  char buffer[16];
  // Widening before the negation keeps the smallest int from overflowing. The sign is added
  // outside the width, so -5 at width 2 gives "-05".
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -(std::int64_t)value : value);
  std::string digits(buffer, ec == std::errc() ? end : buffer);
  std::string out = value < 0 ? "-" : "";
  if (digits.size() < static_cast<size_t>(width)) out.append(width - digits.size(), '0');
  return out + digits;
}

std::string randomHex(int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (int i = 0; i < digits; ++i) out.push_back(kHex[device() & 15]);
  return out;
}

std::optional<int> asciiNumber(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must span the whole text: trailing characters, digits outside ASCII and values too
  // large for an int all give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

NameTemplate::NameTemplate(std::string templateText, int maxLength)
    : templateText(templateText.empty() ? std::string(defaultTemplate) : std::move(templateText)),
      maxLength(maxLength) {}

std::string NameTemplate::normalize(std::string_view input) {
  std::string lower = text::lowercased(input);
  std::string out;
  for (std::string_view character : characters(lower)) {
    if (isASCIILetterOrDigit(character)) {
      out.append(character);
      continue;
    }
    char separator = character == "_" ? '_' : '-';
    // `out` never ends in more than one separator, and a leading one is never written. A "_"
    // already in place absorbs the rest of its run, so an empty app in "2025-01-02__notes" leaves
    // "2025-01-02_notes".
    if (out.empty() || out.back() == '_') continue;
    if (out.back() == '-') {
      if (separator == '_') out.back() = '_';
      continue;
    }
    out.push_back(separator);
  }
  while (!out.empty() && (out.back() == '-' || out.back() == '_')) out.pop_back();
  return out;
}

std::string NameTemplate::truncate(std::string_view input, int n) {
  std::vector<std::string_view> chars = characters(input);
  // Clamping first keeps a negative `n` from turning into a huge unsigned limit.
  if (chars.size() <= static_cast<size_t>(std::max(n, 0))) return std::string(input);
  if (n < 1) return {};
  size_t keep = static_cast<size_t>(n);
  // Looks back from the last character that fits to the nearest separator. "rock-and-roll" at 10
  // finds the one at index 8, past 10 / 2, and gives "rock-and"; "a-longword" at 6 finds only
  // index 1, too early, and gives "a-long". The trim below matters for doubled separators:
  // "ab--cd" at 5 is cut to "ab-" and ends as "ab".
  for (size_t i = keep; i-- > 0;) {
    if (chars[i] == "-" || chars[i] == "_") {
      if (i >= static_cast<size_t>(n / 2)) keep = i;
      break;
    }
  }
  while (keep > 0 && (chars[keep - 1] == "-" || chars[keep - 1] == "_")) --keep;
  std::string out;
  for (size_t i = 0; i < keep; ++i) out.append(chars[i]);
  return out;
}

std::string NameTemplate::render(Date date, const std::optional<std::string>& app,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::string>& client,
                                 const calendar::TimeZone& timeZone) const {
  calendar::DateComponents when =
      calendar::components(date, timeZone).value_or(calendar::DateComponents{});
  std::string text = templateText;
  replaceAll(text, "{date}",
             padded(when.year, 4) + "-" + padded(when.month, 2) + "-" + padded(when.day, 2));
  replaceAll(text, "{time}", padded(when.hour, 2) + padded(when.minute, 2));
  // Slugs hold only a-z, 0-9 and "-", so text from an app or client can never form a token that a
  // later replacement would expand.
  replaceAll(text, "{app}", app ? Slug::slugify(*app) : "");
  replaceAll(text, "{client}", client ? Slug::slugify(*client) : "");
  std::string titleSlug = title ? Slug::slugify(*title) : "";

  // The title goes in last because its room depends on the finished length of everything else.
  // With a cap of 40, "2025-01-02_safari" uses 17 characters and one more is held back for the
  // separator the title brings, leaving 22. When nothing is left the title becomes empty and
  // normalizing removes its separator.
  if (text.find("{title}") != std::string::npos) {
    std::string rest = text;
    replaceAll(rest, "{title}", "");
    std::int64_t used = static_cast<std::int64_t>(characters(normalize(rest)).size());
    std::int64_t budget = std::max<std::int64_t>(0, std::int64_t{maxLength} - used - 1);
    int room = static_cast<int>(std::min<std::int64_t>(budget, INT32_MAX));
    replaceAll(text, "{title}", truncate(titleSlug, room));
  }
  std::string name = normalize(text);
  // Still needed when the other parts alone exceed the cap, or when the template names the title
  // twice, since each occurrence receives the full room.
  if (static_cast<std::int64_t>(characters(name).size()) > maxLength) {
    name = truncate(name, maxLength);
  }
  return name.empty() ? "screenshot" : name;
}

std::string Slug::slugify(std::string_view input) {
  std::string text(input);
  replaceAll(text, "&", " and ");
  text = text::lowercased(text::foldCaseDiacriticsAndWidth(text));
  std::string out;
  // A separator is only remembered here and written when the next letter or digit arrives, so the
  // slug cannot start or end with "-" and a run of any length gives one.
  bool pending = false;
  size_t offset = 0;
  while (offset < text.size()) {
    char32_t c = text::nextCodePoint(text, offset);
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      if (pending && !out.empty()) out.push_back('-');
      out.push_back(static_cast<char>(c));
      // Apostrophes leave `pending` untouched, which joins "don't" into "dont" instead of
      // splitting it.
      pending = false;
    } else if (c != U'\'' && c != U'\u2019') {
      pending = true;
    }
  }
  return out;
}

std::string CollisionResolver::fileName(std::string_view base, std::string_view ext, int attempt) {
  std::string name(base);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  if (!ext.empty()) {
    name += ".";
    name += ext;
  }
  return name;
}

std::string CollisionResolver::availableURL(const std::string& directory, std::string_view base,
                                            std::string_view ext,
                                            const std::optional<std::string>& ignoring,
                                            const std::function<bool(const std::string&)>& exists) {
  // Both sides are standardized before comparing, so different spellings of one path can match.
  // The ignored path is accepted without asking `exists`, which would report the file being
  // renamed as taken.
  const std::optional<std::string> ignored =
      ignoring ? std::optional<std::string>(files::standardizedPath(*ignoring)) : std::nullopt;
  auto usable = [&](const std::string& candidate) {
    return (ignored && files::standardizedPath(candidate) == *ignored) || !exists(candidate);
  };
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    std::string candidate = files::join(directory, fileName(base, ext, attempt));
    if (usable(candidate)) return candidate;
  }
  // Thousands of numbered names taken: stop counting and pick an unguessable suffix.
  std::string candidate;
  // Attempt 1 keeps `fileName` from adding a number after the suffix. Eight hex digits allow about
  // 4.3 billion names, and the cap ends the loop even if `exists` answers true every time; the
  // last candidate is then returned.
  for (int tries = 0; tries < 16; ++tries) {
    candidate = files::join(directory, fileName(std::string(base) + "-" + randomHex(8), ext, 1));
    if (usable(candidate)) break;
  }
  return candidate;
}

std::optional<Date> CaptureTime::parse(std::string_view fileName,
                                       const calendar::TimeZone& timeZone) {
  static const Regex pattern(
      "(\\d{4})-(\\d{2})-(\\d{2}) at (\\d{1,2})\\.(\\d{2})\\.(\\d{2})"
      "(?:[\\s\\u202F\\u00A0]*([AaPp])\\.?[Mm]\\.?)?");
  Regex::FindResult found = pattern.find(fileName);
  if (!found.match) return std::nullopt;
  const auto& groups = found.match->groups;
  int numbers[6];
  // Group 0 is the whole match, so year, month, day, hour, minute and second are groups 1 to 6.
  for (int i = 0; i < 6; ++i) {
    const auto& range = groups[static_cast<size_t>(i) + 1];
    if (!range) return std::nullopt;
    auto value = asciiNumber(fileName.substr(range->begin, range->end - range->begin));
    if (!value) return std::nullopt;
    numbers[i] = *value;
  }
  int hour = numbers[3];
  // Group 7 is the optional AM or PM letter. 3 PM becomes 15, 12 PM stays 12 and 12 AM becomes 0;
  // an hour already above 12 is left alone even with a marker.
  if (groups.size() > 7 && groups[7]) {
    char marker = fileName[groups[7]->begin];
    if ((marker == 'p' || marker == 'P') && hour < 12) hour += 12;
    if ((marker == 'a' || marker == 'A') && hour == 12) hour = 0;
  }
  return calendar::date({numbers[0], numbers[1], numbers[2], hour, numbers[4], numbers[5]},
                        timeZone);
}

}  // namespace kelvo
