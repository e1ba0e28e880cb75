/*
 * Searches UTF-8 text with ICU, which works in UTF-16, and reports the matches as byte ranges of
 * the original text. A RegexText converts the text once and keeps the map between the two kinds of
 * position. Each search wraps those units in an ICU string without copying, makes its own
 * time-limited matcher from the shared compiled pattern, and translates the group positions back
 * through the map. Listing and replacing both run on forEachMatch, while searches from a given
 * offset go through search. The compiled pattern does not change after construction, and the
 * conversion buffers are recycled through lists that belong to one thread.
 */
#include "Platform/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Platform/Text.h"

namespace kelvo {

// Copies of a Regex share one Compiled through a shared_ptr. An ICU matcher refers back to its
// pattern, so the pattern has to stay alive as long as any matcher made from it.
struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Marks the second unit of a surrogate pair in RegexText's offsets: no byte offset of its own.
constexpr std::uint32_t kInsidePair = 0x8000'0000u;

[[noreturn]] void failToCompile(const std::string& pattern, UErrorCode status,
                                const UParseError& where) {
  std::fprintf(stderr, "kelvo: regular expression does not compile (%s at offset %d): %s\n",
               u_errorName(status), static_cast<int>(where.offset), pattern.c_str());
  std::abort();
}

// Spare buffers of this thread. Buffers larger than kKeptBytes go back to the system, so that
// one huge text does not pin its memory for the life of the thread.
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
constexpr std::size_t kKeptSpares = 3;  // texts alive at once in one thread, usually one or two
thread_local bool sparesGone = false;   // trivially destroyed: safe to read during thread exit

// There is one list per buffer type, but both types share the sparesGone flag, so the first list
// destroyed at thread exit stops the use of the other one too. A RegexText destroyed after that
// simply frees its buffers.
template <class Buffer>
struct Spares {
  std::vector<Buffer> list;
  ~Spares() { sparesGone = true; }
};

template <class Buffer>
Spares<Buffer>& spares() {
  thread_local Spares<Buffer> s;
  return s;
}

template <class Buffer>
Buffer takeSpare() {
  Buffer b;
  if (sparesGone) return b;
  auto& list = spares<Buffer>().list;
  if (!list.empty()) {
    // The buffer is moved out before its slot is popped, and clear() then drops the old contents
    // while the capacity, the point of the recycling, stays.
    b = std::move(list.back());
    list.pop_back();
    b.clear();
  }
  return b;
}

template <class Buffer>
void giveBack(Buffer& b) {
  const std::size_t bytes = b.capacity() * sizeof(typename Buffer::value_type);
  // The flag is tested before spares() is called, because the list may already be destroyed. The
  // limit counts bytes of capacity, not elements: 4 MiB is 2,097,152 UTF-16 units but only
  // 1,048,576 offsets. A buffer that is not moved into the list stays with its owner and is freed
  // there.
  if (sparesGone || bytes == 0 || bytes > kKeptBytes) return;
  auto& list = spares<Buffer>().list;
  if (list.size() < kKeptSpares) list.push_back(std::move(b));
}

// A read-only ICU string over the prepared UTF-16 units (no copy).
icu::UnicodeString alias(const RegexText& text) {
  const std::u16string& units = text.utf16();
  // The false says that the units need not end in a zero. The length fits int32_t because the
  // constructor caps the bytes and there are never more units than bytes. The string borrows the
  // buffer, so the RegexText must outlive it unchanged.
  return icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size()));
}

// The matcher keeps a reference to `input` rather than a copy, so callers hold the string in a
// local variable that lives longer than the matcher.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern,
                                               const icu::UnicodeString& input,
                                               std::int32_t timeLimit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status) || !matcher) return nullptr;
  // ICU takes a limit of 0 as no limit at all and rejects a negative one, so anything below 1 is
  // raised to 1.
  matcher->setTimeLimit(std::max<std::int32_t>(timeLimit, 1), status);
  return matcher;
}

// Fills `match` in place, so that one match can be reused without allocating.
void collectInto(const icu::RegexMatcher& matcher, const RegexText& text, Regex::Match& match) {
  // Clearing keeps the vector's capacity, which is what makes reusing one Match cheap.
  match.groups.clear();
  int32_t groups = matcher.groupCount();
  match.groups.reserve(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    int64_t start = matcher.start64(g, status);
    int64_t end = matcher.end64(g, status);
    std::optional<Regex::Range> range;
    if (U_SUCCESS(status) && start >= 0 && end >= start) {
      auto b = text.byteOffset(start);
      auto e = text.byteOffset(end);
      if (b && e) range = Regex::Range{*b, *e};
    }
    // A group without a range still gets an entry, so that groups[g] is always group g. ICU gives
    // -1 as the start of a group that took no part.
    match.groups.push_back(range);
  }
}

Regex::Match collect(const icu::RegexMatcher& matcher, const RegexText& text) {
  Regex::Match match;
  collectInto(matcher, text, match);
  return match;
}

}  // namespace

// ---- RegexText ------------------------------------------------------------------------

RegexText::RegexText(std::string_view utf8) : utf8_(utf8), utf16_(takeSpare<std::u16string>()) {
  // ICU indexes texts with int32_t, and offsets here keep a marker bit: longer texts are
  // searched up to that length only.
  constexpr std::size_t kMaxBytes = std::numeric_limits<int32_t>::max() / 2;
  if (utf8_.size() > kMaxBytes) {
    // The byte at `cut` is the first one dropped. While it is a continuation byte (10xxxxxx), the
    // cut moves back to the lead byte, so a character that straddles the limit is dropped whole.
    // Later offsets are checked against the shortened view.
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8_[cut]) & 0xC0) == 0x80) --cut;
    utf8_ = utf8_.substr(0, cut);
  }
  const bool ascii = std::all_of(utf8_.begin(), utf8_.end(),
                                 [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  if (ascii) {
    utf16_.assign(utf8_.begin(), utf8_.end());
    return;
  }
  // From here on the map gets at least two entries, so an empty map unambiguously means ASCII,
  // which includes the empty text.
  byteOffsets_ = takeSpare<std::vector<std::uint32_t>>();
  utf16_.reserve(utf8_.size());
  byteOffsets_.reserve(utf8_.size() + 1);
  std::size_t offset = 0;
  while (offset < utf8_.size()) {
    const auto lead = static_cast<unsigned char>(utf8_[offset]);
    if (lead < 0x80) {  // no decoding needed
      utf16_.push_back(static_cast<char16_t>(lead));
      byteOffsets_.push_back(static_cast<std::uint32_t>(offset++));
      continue;
    }
    std::size_t start = offset;
    char32_t c = text::nextCodePoint(utf8_, offset);
    if (c < 0x10000) {
      utf16_.push_back(static_cast<char16_t>(c));
      byteOffsets_.push_back(static_cast<std::uint32_t>(start));
    } else {
      // A code point above U+FFFF takes two units, and the map gets two entries to stay parallel.
      // For "a😀b" the map is 0, 1, 1 with the marker, 5, 6: position 3 is byte 5, and position 2,
      // inside the pair, has no byte offset.
      utf16_.push_back(static_cast<char16_t>(U16_LEAD(c)));
      utf16_.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      byteOffsets_.push_back(static_cast<std::uint32_t>(start));
      byteOffsets_.push_back(static_cast<std::uint32_t>(start) | kInsidePair);
    }
  }
  // The closing entry lets a match that ends at the end of the text be translated like any other
  // position.
  byteOffsets_.push_back(static_cast<std::uint32_t>(utf8_.size()));
}

RegexText::~RegexText() {
  giveBack(utf16_);
  giveBack(byteOffsets_);
}

std::optional<std::size_t> RegexText::byteOffset(std::int64_t utf16Index) const {
  if (byteOffsets_.empty()) {  // ASCII
    if (utf16Index < 0 || static_cast<std::uint64_t>(utf16Index) > utf8_.size()) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(utf16Index);
  }
  if (utf16Index < 0 || static_cast<std::uint64_t>(utf16Index) >= byteOffsets_.size()) {
    return std::nullopt;
  }
  std::uint32_t b = byteOffsets_[static_cast<std::size_t>(utf16Index)];
  if (b & kInsidePair) return std::nullopt;
  return b;
}

std::optional<std::int64_t> RegexText::utf16Index(std::size_t byteOffset) const {
  if (byteOffset > utf8_.size()) return std::nullopt;
  if (byteOffsets_.empty()) return static_cast<std::int64_t>(byteOffset);  // ASCII
  // Without the marker bit the offsets ascend, and a pair's first unit comes first.
  auto it = std::lower_bound(
      byteOffsets_.begin(), byteOffsets_.end(), byteOffset,
      [](std::uint32_t entry, std::size_t wanted) { return (entry & ~kInsidePair) < wanted; });
  // The search stops at the first entry not below the wanted offset, so an offset inside a
  // character lands on the next one and differs. In "a😀b", byte 3 lands on the entry 5 and gives
  // nothing, while byte 5 gives position 3.
  if (it == byteOffsets_.end() || *it != byteOffset) return std::nullopt;
  return static_cast<std::int64_t>(it - byteOffsets_.begin());
}

// ---- Regex ----------------------------------------------------------------------------

std::int32_t Regex::timeLimitFor(std::size_t utf16Length, std::int32_t stepsPerUnit) {
  constexpr std::int64_t kStepsPerTick = 10'000;
  constexpr std::int64_t kFixedTicks = 200;
  std::int64_t length = static_cast<std::int64_t>(
      std::min<std::size_t>(utf16Length, std::numeric_limits<std::int32_t>::max()));
  // A million units at 200 steps each give 200 + 200,000,000 / 10,000 = 20,200 ticks. Both factors
  // are at most 2^31 - 1, so the product fits 64 bits before the result is capped.
  std::int64_t ticks = kFixedTicks + length * std::max(stepsPerUnit, 1) / kStepsPerTick;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(ticks, std::numeric_limits<std::int32_t>::max()));
}

Regex::Regex(std::string_view pattern, Options options) : pattern_(pattern) {
  uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.multiline) flags |= UREGEX_MULTILINE;
  if (options.dotAll) flags |= UREGEX_DOTALL;
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(pattern_);
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(source, flags, where, status));
  if (U_FAILURE(status) || !compiled) failToCompile(pattern_, status, where);
  auto holder = std::make_shared<Compiled>();
  holder->pattern = std::move(compiled);
  compiled_ = std::move(holder);
}

int Regex::groupCount() const {
  UErrorCode status = U_ZERO_ERROR;
  // The count is asked of a matcher, made here without any input text.
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
  return U_SUCCESS(status) && matcher ? matcher->groupCount() : 0;
}

bool Regex::forEachMatch(const RegexText& text, std::int32_t timeLimit,
                         const std::function<void(const Match&)>& each) const {
  icu::UnicodeString input = alias(text);
  auto matcher = makeMatcher(*compiled_->pattern, input, timeLimit);
  if (!matcher) return true;
  Match match;
  // find() continues after the previous match, and after an empty match one code point
  // further on, as NSRegularExpression-style enumeration does.
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    bool found = matcher->find(status);
    // The time-out is tested before `found`, since a search that was cut short must not pass for
    // one that reached the end of the text.
    if (status == U_REGEX_TIME_OUT) return false;
    if (U_FAILURE(status) || !found) return true;
    collectInto(*matcher, text, match);
    each(match);
  }
}

Regex::FindAllResult Regex::findAll(const RegexText& text, std::int32_t timeLimit) const {
  FindAllResult result;
  // `push_back` copies the match, which is necessary because forEachMatch overwrites the same
  // Match for the next one.
  result.timedOut =
      !forEachMatch(text, timeLimit, [&](const Match& m) { result.matches.push_back(m); });
  return result;
}

Regex::FindAllResult Regex::findAll(std::string_view text, std::int32_t timeLimit) const {
  // The temporary RegexText lives until the call returns, and the result holds only offsets, so
  // nothing in it refers to the temporary.
  return findAll(RegexText(text), timeLimit);
}

Regex::FindResult Regex::search(const RegexText& text, std::size_t from, std::int32_t timeLimit,
                                bool anchored) const {
  FindResult result;
  // An offset past the end is clamped to the end, where only an empty match is possible. In "aéb",
  // byte 2 lies inside "é" and finds nothing, while byte 3 is position 2.
  auto start = text.utf16Index(std::min(from, text.utf8().size()));
  if (!start) return result;
  icu::UnicodeString input = alias(text);
  auto matcher = makeMatcher(*compiled_->pattern, input, timeLimit);
  if (!matcher) return result;
  UErrorCode status = U_ZERO_ERROR;
  matcher->region(*start, static_cast<int64_t>(text.utf16().size()), status);
  // ICU's look-behind sees past a region's start even with opaque bounds while "\b" does
  // not; transparent bounds make both see the earlier text, as a findAll would.
  matcher->useTransparentBounds(true);
  // region() resets the matcher, and with it the time limit's counter; set it again.
  matcher->setTimeLimit(std::max<std::int32_t>(timeLimit, 1), status);
  if (U_FAILURE(status)) return result;
  // lookingAt must match at the region's start but may stop before its end; find may also start
  // further on.
  bool found = anchored ? matcher->lookingAt(status) : matcher->find(status);
  if (status == U_REGEX_TIME_OUT) {
    result.timedOut = true;
  } else if (U_SUCCESS(status) && found) {
    result.match = collect(*matcher, text);
  }
  return result;
}

Regex::FindResult Regex::find(const RegexText& text, std::size_t from,
                              std::int32_t timeLimit) const {
  return search(text, from, timeLimit, false);
}

Regex::FindResult Regex::lookingAt(const RegexText& text, std::size_t at,
                                   std::int32_t timeLimit) const {
  return search(text, at, timeLimit, true);
}

Regex::FindResult Regex::find(std::string_view text, std::int32_t timeLimit) const {
  return find(RegexText(text), 0, timeLimit);
}

Regex::FindResult Regex::matchWhole(const RegexText& text, std::int32_t timeLimit) const {
  FindResult result;
  icu::UnicodeString input = alias(text);
  auto matcher = makeMatcher(*compiled_->pattern, input, timeLimit);
  if (!matcher) return result;
  UErrorCode status = U_ZERO_ERROR;
  // matches() succeeds only when the match covers the input from its first unit to its last.
  bool found = matcher->matches(status);
  if (status == U_REGEX_TIME_OUT) {
    result.timedOut = true;
  } else if (U_SUCCESS(status) && found) {
    result.match = collect(*matcher, text);
  }
  return result;
}

Regex::FindResult Regex::matchWhole(std::string_view text, std::int32_t timeLimit) const {
  return matchWhole(RegexText(text), timeLimit);
}

namespace {

// A replacement template read once: literal pieces and group numbers in order.
struct TemplatePiece {
  std::string literal;
  int group = -1;  // -1: a literal piece
};

std::vector<TemplatePiece> readTemplate(std::string_view replacement, int groupCount) {
  std::vector<TemplatePiece> pieces;
  // Gives the literal piece to append to, starting a new one after a group, so that neighbouring
  // characters share a piece: `a$1b\$` becomes "a", group 1, "b$".
  auto literal = [&]() -> std::string& {
    if (pieces.empty() || pieces.back().group >= 0) pieces.push_back({});
    return pieces.back().literal;
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c == '\\' && i + 1 < replacement.size()) {
      literal() += replacement[++i];
    } else if (c == '$' && i + 1 < replacement.size() && digit(replacement[i + 1])) {
      // The first digit is taken unchecked, so "$7" in a pattern with three groups becomes group
      // 7, which replaceAll drops. Further digits count only while the number still names a group:
      // with three groups "$12" is group 1 and a literal "2", with twelve it is group 12.
      int group = replacement[++i] - '0';
      while (i + 1 < replacement.size() && digit(replacement[i + 1])) {
        const int longer = group * 10 + (replacement[i + 1] - '0');
        if (longer > groupCount) break;
        group = longer;
        ++i;
      }
      pieces.push_back({{}, group});
    } else {
      literal() += c;
    }
  }
  return pieces;
}

}  // namespace

Regex::ReplaceResult Regex::replaceAll(const RegexText& text, std::string_view replacement,
                                       std::int32_t timeLimit) const {
  const std::vector<TemplatePiece> pieces = readTemplate(replacement, groupCount());
  const std::string_view source = text.utf8();
  ReplaceResult result;
  std::size_t copied = 0;
  const bool finished = forEachMatch(text, timeLimit, [&](const Match& match) {
    // `copied` stays where it is, so the text of a match without a byte range is carried over
    // unchanged with the next stretch.
    if (match.groups.empty() || !match.groups[0]) return;
    const Range whole = *match.groups[0];
    // `copied` is the end of the last replaced match. With pattern "([0-9]+)" and replacement
    // "<$1>", "a1b22" grows as "a", "<1>", "b", "<22>", with `copied` going from 0 to 2 to 5.
    result.text.append(source.substr(copied, whole.begin - copied));
    for (const TemplatePiece& piece : pieces) {
      if (piece.group < 0) {
        result.text += piece.literal;
      } else if (static_cast<std::size_t>(piece.group) < match.groups.size() &&
                 match.groups[static_cast<std::size_t>(piece.group)]) {
        const Range r = *match.groups[static_cast<std::size_t>(piece.group)];
        result.text.append(source.substr(r.begin, r.end - r.begin));
      }
    }
    copied = whole.end;
  });
  if (!finished) {
    // The partly built text is overwritten, since the matches found before the time-out have
    // already been written to it.
    result.text.assign(source);
    result.timedOut = true;
    return result;
  }
  result.text.append(source.substr(copied));
  return result;
}

Regex::ReplaceResult Regex::replaceAll(std::string_view text, std::string_view replacement,
                                       std::int32_t timeLimit) const {
  return replaceAll(RegexText(text), replacement, timeLimit);
}

std::string Regex::escaped(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte characters, which a backslash in between would tear
    // apart. Letters and digits stay bare because a backslash gives many of them a meaning of
    // their own, as in "\d". "a.b_c" becomes "a\.b\_c".
    const bool plain =
        b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace kelvo
