// ---- Cards in runs of digits ------------------------------------------------------------
//
// A card is written beside other numbers: its expiry and CVV after it, a quantity, a year, a
// PIN, an order or phone number before it, another card, all joined to it by blanks into one
// run of digits. So the card rule reads each run of digit groups (digits joined by single
// blanks, "-" or "+") and hides every stretch of it that begins and ends at a group boundary,
// is in a card's grouping (4-4-4-4 and 1 to 3 more, 4-6-5, 4-6-4, or 13 to 19 digits in one
// group), has one joiner, starts with a card's first digit (2 to 6) and passes the Luhn test;
// where such stretches overlap, their union is one card. No run is kept whole for reading as
// one longer number: four digits before a card ("PIN 1234", "Ref 2024") are as often another
// number as more of the same, and keeping them showed the card. Only group boundaries: every
// window of 13 to 19 digits passes the test one time in ten, so a card looked for at any digit
// would hide parts of dates and order numbers. The cost accepted is that a long number in fours
// without letters (20 or 22 digits) may show a card over a stretch of it that reads as one.
//
// The joiners count as the text writes them: where a plain view reads no-break or thin spaces,
// dots or two blanks as one blank, a stretch whose joiners differ in the text is no card, so a
// card joined otherwise than the number before it stands apart from it.
//
// One number is kept whole: an IBAN (its country's letters and check digits, then its account
// digits), when it has the length its country registered and passes its own check (mod 97).
// A run that holds no card stretch is a card when the whole of it is 13 to 19 digits that pass
// the test, in whatever grouping.

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Platform/Text.h"
#include "Redactor/Engines.h"

namespace kelvo::redaction {

struct DigitGroup {
  std::size_t begin = 0, end = 0;  // bytes
  int digits = 0;
  // The group's share of a Luhn sum when its last digit is the stretch's last (not doubled) and
  // when it is doubled; -1 where the group holds a digit outside ASCII. A long row of groups
  // is tested at every group that may start a card, so each digit is read once, not per test.
  int luhnLast = 0, luhnDoubled = 0;
};

int luhnDouble(int d) {
  return d * 2 > 9 ? d * 2 - 9 : d * 2;
}

bool isJoiner(char c) {
  return c == ' ' || c == '-' || c == '+';
}

bool isAsciiAlnum(char c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}

// The groups of the run of digits that starts at `from`, read one at a time: a long run (a
// row of thousands of groups) is never held whole.
class RunReader {
 public:
  RunReader(const Redactor::Searched& searched, std::size_t from)
      : searched_(searched), at_(from) {}

  // Sets `group` to the next group of the run; false at the run's end.
  bool next(DigitGroup& group) {
    if (ended_) return false;
    const std::string_view text = searched_.text;
    auto digitAt = [&](std::size_t i, std::size_t& next) { return decimalDigitAt(text, i, next); };
    group = DigitGroup{at_, at_, 0};
    std::size_t next = 0;
    while (digitAt(group.end, next)) {
      if (next == group.end + 1 && group.luhnLast >= 0) {
        // One digit more on the right moves every digit before it one place left.
        const int d = text[group.end] - '0';
        const int last = d + group.luhnDoubled;
        group.luhnDoubled = luhnDouble(d) + group.luhnLast;
        group.luhnLast = last;
      } else {
        group.luhnLast = group.luhnDoubled = -1;
      }
      group.end = next;
      ++group.digits;
    }
    if (group.digits == 0) {
      ended_ = true;
      return false;
    }
    if (group.end >= text.size() || !isJoiner(text[group.end]) || !digitAt(group.end + 1, next)) {
      ended_ = true;  // this group is the run's last
    } else {
      at_ = group.end + 1;
    }
    return true;
  }

 private:
  const Redactor::Searched& searched_;
  std::size_t at_;  // where the next group starts
  bool ended_ = false;
};

bool startsLikeACard(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return b >= '2' && b <= '6';
  const UChar32 first = static_cast<UChar32>(text::nextCodePoint(text, at));
  const int32_t value = u_charDigitValue(first);
  return value >= 2 && value <= 6;
}

// The Luhn test of [begin, end) of `text`, read without a copy where it is ASCII.
bool luhnValidAt(std::string_view text, std::size_t begin, std::size_t end) {
  int sum = 0, digits = 0;
  for (std::size_t i = end; i-- > begin;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return Redactor::luhnValid(text.substr(begin, end - begin));
    if (b < '0' || b > '9') continue;
    int d = b - '0';
    if (digits++ % 2 == 1) d = luhnDouble(d);
    sum += d;
  }
  return digits >= 13 && digits <= 19 && sum % 10 == 0;
}

// The lengths the countries that use IBANs registered, by country code.
std::optional<int> ibanLength(char first, char second) {
  static constexpr std::pair<std::string_view, int> kLengths[] = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
      {"BG", 22}, {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22},
      {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20},
      {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22},
      {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28},
      {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30},
      {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21},
      {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20}, {"MR", 27},
      {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
      {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33},
      {"SA", 24}, {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27},
      {"SO", 23}, {"ST", 25}, {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29},
      {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30}};
  const char code[2] = {static_cast<char>(first & ~0x20), static_cast<char>(second & ~0x20)};
  const auto at =
      std::lower_bound(std::begin(kLengths), std::end(kLengths), std::string_view(code, 2),
                       [](const auto& entry, std::string_view c) { return entry.first < c; });
  if (at == std::end(kLengths) || at->first != std::string_view(code, 2)) return std::nullopt;
  return at->second;
}

// The end of the IBAN that opens at `at` (its country's letters, two check digits, then letters
// and digits in groups joined by single blanks), when it has its country's registered length,
// ends there and passes the mod-97 check; otherwise nothing.
std::optional<std::size_t> ibanEnd(std::string_view text, std::size_t at) {
  if (at + 4 > text.size() || (at > 0 && isAsciiAlnum(text[at - 1])) || !isAsciiLetter(text[at]) ||
      !isAsciiLetter(text[at + 1]) || !isAsciiDigit(text[at + 2]) || !isAsciiDigit(text[at + 3])) {
    return std::nullopt;
  }
  const std::optional<int> length = ibanLength(text[at], text[at + 1]);
  if (!length) return std::nullopt;
  // The account part first, then the country and check digits, each letter as two digits.
  int remainder = 0;
  auto add = [&](char c) {
    const int value = isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    remainder = (remainder * (value < 10 ? 10 : 100) + value) % 97;
  };
  int read = 4;
  std::size_t i = at + 4;
  while (read < *length) {
    if (i < text.size() && text[i] == ' ' && i + 1 < text.size() && isAsciiAlnum(text[i + 1])) {
      ++i;
    }
    if (i >= text.size() || !isAsciiAlnum(text[i])) return std::nullopt;
    add(text[i++]);
    ++read;
  }
  if (i < text.size() && isAsciiAlnum(text[i])) return std::nullopt;
  for (std::size_t k = at; k < at + 4; ++k) add(text[k]);
  if (remainder != 1) return std::nullopt;
  return i;
}

// The IBAN that holds the run starting at `runBegin`, if any: one that opens with the run (its
// letters glued before it) or before it, with letters among its groups ("GB29 NWBK 6016 …").
std::optional<RedactionMatch::Range> ibanAround(std::string_view text, std::size_t runBegin) {
  // The longest IBAN, 34 characters, written in groups of four.
  constexpr std::size_t kLongestWritten = 34 + 34 / 4;
  const std::size_t limit = runBegin > kLongestWritten ? runBegin - kLongestWritten : 0;
  std::size_t start = runBegin;
  while (start > limit && (isAsciiAlnum(text[start - 1]) || text[start - 1] == ' ')) --start;
  for (std::size_t at = start; at + 1 < runBegin; ++at) {
    if (!isAsciiLetter(text[at]) || (at > 0 && isAsciiAlnum(text[at - 1]))) continue;
    if (const auto end = ibanEnd(text, at); end && *end > runBegin) {
      return RedactionMatch::Range{at, *end};
    }
  }
  return std::nullopt;
}

// Adds the cards of the run that `reader` reads to `cards`. The run's groups pass through
// `groups` a window at a time: a card's grouping spans at most five groups, so a start is tried
// once the four groups after it are read, and only those four are kept for the next window.
void cardsInRun(const Redactor::Searched& searched, RunReader& reader,
                std::vector<DigitGroup>& groups, std::vector<RedactionMatch::Range>& cards) {
  constexpr std::size_t kWindow = 64;
  constexpr std::size_t kAfterStart = 4;
  const std::string_view text = searched.text;
  groups.clear();
  bool ended = false;
  auto fill = [&] {
    DigitGroup group;
    while (groups.size() < kWindow) {
      if (!reader.next(group)) {
        ended = true;
        return;
      }
      groups.push_back(group);
    }
  };
  fill();
  if (groups.empty()) return;
  // The digits of the first window: all of the run's when it ended there, and more than any
  // card holds when it did not.
  int digits = 0;
  for (const DigitGroup& g : groups) digits += g.digits;
  if (digits < 13) return;
  // The groups before `free` belong to an IBAN that passes its check: none of them is a card's.
  std::size_t free = 0;
  if (const auto iban = ibanAround(text, groups[0].begin)) {
    while (free < groups.size() && groups[free].end <= iban->end) ++free;
  }
  auto range = [&](std::size_t i, std::size_t j) {
    return RedactionMatch::Range{groups[i].begin, groups[j - 1].end};
  };
  auto sizes = [&](std::size_t i, std::initializer_list<int> want) {
    if (i + want.size() > groups.size()) return false;
    std::size_t k = i;
    for (int w : want) {
      if (groups[k++].digits != w) return false;
    }
    return true;
  };
  // Whether the groups [i, j) are joined alike as the text writes them. The joiner of a group
  // is the byte before it, asked only of a stretch that passed the test.
  auto joinerBefore = [&](std::size_t k) {
    return searched.asWritten(groups[k].begin - 1, groups[k].begin);
  };
  auto oneJoiner = [&](std::size_t i, std::size_t j) {
    if (j <= i + 2) return true;
    const std::string_view first = joinerBefore(i + 1);
    for (std::size_t k = i + 2; k < j; ++k) {
      if (joinerBefore(k) != first) return false;
    }
    return true;
  };
  const std::size_t before = cards.size();
  // Stretches are found by their first group, so their starts come in order; one that starts
  // inside the last card taken joins it.
  // The Luhn test of the groups [i, j), from their shares where all are ASCII.
  auto luhnValid = [&](std::size_t i, std::size_t j) {
    int sum = 0, digits = 0;
    for (std::size_t k = j; k-- > i;) {
      const DigitGroup& g = groups[k];
      if (g.luhnLast < 0) return luhnValidAt(text, groups[i].begin, groups[j - 1].end);
      sum += digits % 2 == 0 ? g.luhnLast : g.luhnDoubled;
      digits += g.digits;
    }
    return digits >= 13 && digits <= 19 && sum % 10 == 0;
  };
  auto take = [&](std::size_t i, std::size_t j) {
    if (!luhnValid(i, j) || !oneJoiner(i, j)) return;
    const RedactionMatch::Range r = range(i, j);
    if (cards.size() > before && cards.back().end > r.begin) {
      cards.back().end = std::max(cards.back().end, r.end);
    } else {
      cards.push_back(r);
    }
  };
  std::size_t i = free;
  for (;;) {
    const std::size_t n = groups.size();
    for (const std::size_t last = ended ? n : n - kAfterStart; i < last; ++i) {
      if (!startsLikeACard(text, groups[i].begin)) continue;
      if (groups[i].digits == 4) {
        if (sizes(i, {4, 4, 4, 4})) {
          take(i, i + 4);
          if (i + 5 <= n && groups[i + 4].digits <= 3) take(i, i + 5);
        }
        if (sizes(i, {4, 6}) && i + 3 <= n &&
            (groups[i + 2].digits == 5 || groups[i + 2].digits == 4)) {
          take(i, i + 3);
        }
      } else if (groups[i].digits >= 13 && groups[i].digits <= 19) {
        take(i, i + 1);
      }
    }
    if (ended) break;
    const std::size_t tried = n - kAfterStart;
    groups.erase(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(tried));
    i -= tried;
    fill();
  }
  if (cards.size() == before && free == 0 && digits <= 19) {  // the whole run was read
    const RedactionMatch::Range whole = range(0, groups.size());
    if (luhnValidAt(text, whole.begin, whole.end)) cards.push_back(whole);
  }
}

// False for a run written in ASCII that holds no card: fewer than 13 digits, or more than 19
// with no group that a card's grouping may start with. Told in one pass without keeping the
// groups, so that a long run of digits in digit-dense text costs no more than reading it.
bool mayHoldCard(std::string_view text, RedactionMatch::Range run) {
  std::size_t digits = 0, inGroup = 0;
  bool mayStart = false;
  char first = 0;
  auto endGroup = [&] {
    mayStart = mayStart ||
               ((inGroup == 4 || (inGroup >= 13 && inGroup <= 19)) && first >= '2' && first <= '6');
    inGroup = 0;
  };
  for (std::size_t i = run.begin; i < run.end; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return true;
    if (b >= '0' && b <= '9') {
      if (inGroup++ == 0) first = static_cast<char>(b);
      ++digits;
    } else {
      endGroup();
      // Digits and a start only grow: the answer is known, and a long row need not be read.
      if (mayStart && digits >= 13) return true;
    }
  }
  endGroup();
  return digits >= 13 && (mayStart || digits <= 19);
}

bool cardRunSearch(const RegexText& text, std::int32_t, const Redactor::EachMatch& each) {
  cardRunsIn(text.utf8(), each);
  return true;
}

void cardRunsIn(std::string_view s, const Redactor::EachMatch& each) {
  Regex::Match match;
  match.groups.resize(1);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (!decimalDigitAt(s, i, next)) {
      i = next;
      continue;
    }
    // The pattern's loops give nothing back: its match runs from the first digit to where no
    // more digits, or no joiner with a digit after it, follow.
    const std::size_t begin = i;
    for (;;) {
      while (decimalDigitAt(s, i, next)) i = next;
      if (i < s.size() && isJoiner(s[i]) && decimalDigitAt(s, i + 1, next)) {
        ++i;
        continue;
      }
      break;
    }
    match.groups[0] = Regex::Range{begin, i};
    each(match);
  }
}

// The cards in the run of digits `run` (a match of the card rule's pattern).
void cardsIn(const Redactor::Searched& searched, RedactionMatch::Range run,
             std::vector<RedactionMatch::Range>& cards) {
  if (!mayHoldCard(searched.text, run)) return;
  Borrowed<DigitGroup> groups;
  RunReader reader(searched, run.begin);
  cardsInRun(searched, reader, *groups, cards);
}

}  // namespace kelvo::redaction
