// ---- The safe cut -----------------------------------------------------------------------
//
// A text kept cut and redacted later must hold no piece of a hidden value that the rules,
// seeing only the piece, would let through: a cut moves back before every value of the whole
// that the prefix would not hide whole (see `Redactor::safePrefix`). Redacted texts are cut
// where no placeholder is split (see `Redactor::redactedPrefix`).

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

// Whether the values `hidden` (sorted, apart) cover all of [begin, end).
bool covered(const std::vector<Range>& hidden, std::size_t begin, std::size_t end) {
  auto at = std::partition_point(hidden.begin(), hidden.end(),
                                 [&](const Range& h) { return h.end <= begin; });
  for (; begin < end; ++at) {
    if (at == hidden.end() || at->begin > begin) return false;
    begin = std::max(begin, at->end);
  }
  return true;
}

// `text` cut to at most `maxCharacters` characters where the cut shows no part of a value that
// `ruleList` hides in the whole text (see `Redactor::safePrefix`).
std::string_view safeCut(std::string_view text, std::size_t maxCharacters,
                         const std::vector<Rule>& ruleList) {
  std::size_t cut = text::graphemePrefix(text, maxCharacters).size();
  if (cut >= text.size()) return text;
  // Longer than any value the rules find in practice, short enough to cost little on every
  // text over a cap. The window's lines go through the line rules too (a bare code under
  // "door code", a key block's body), from the first line the window holds.
  constexpr std::size_t kWindowBytes = 2048;
  auto isContinuation = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t from = cut > kWindowBytes ? cut - kWindowBytes : 0;
  while (from < cut && isContinuation(from)) ++from;
  std::size_t to = std::min(text.size(), cut + kWindowBytes);
  while (isContinuation(to)) ++to;
  std::vector<Range> values, reads;
  valuesFrom(text.substr(0, to), from, ruleList, values, &reads);
  // First, each value as the range from its start to the end of what its rule read to find
  // it: a value whose rule reads on past it ("482913 - it is the door code", the "@" after a
  // connection URL's password) is not found in a prefix that stops before that context. From
  // the last start to the first: a cut moved before one value may then fall inside an earlier
  // one, which is looked at after it.
  std::vector<Range> held = values;
  held.insert(held.end(), reads.begin(), reads.end());
  std::sort(held.begin(), held.end(),
            [](const Range& a, const Range& b) { return a.begin > b.begin; });
  for (const Range& h : held) {
    if (h.begin < cut && cut < h.end) cut = h.begin;
  }
  // Then the prefix as the rules read it: every value of the whole that starts before the cut
  // must be hidden there (a line rule may no longer find a code once its line is cut inside
  // its break, nor the password rule the words of a quoted value cut before its closing
  // quote). Where one is not, the cut moves before it and the prefix is read again.
  std::sort(values.begin(), values.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> hidden;
  for (;;) {
    valuesFrom(text.substr(0, cut), from, ruleList, hidden, nullptr);
    std::sort(hidden.begin(), hidden.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::size_t shown = cut;  // the start of the last value not hidden
    for (const Range& v : values) {
      if (v.begin >= cut) break;
      if (v.begin < v.end && !covered(hidden, v.begin, std::min(v.end, cut))) shown = v.begin;
    }
    if (shown == cut) break;
    cut = shown;
  }
  return text.substr(0, cut);
}

}  // namespace kelvo::redaction

namespace kelvo {

using namespace redaction;

std::string Redactor::redactedPrefix(std::string_view text, std::size_t maxCharacters) {
  return redactedPrefix(text, rules(), maxCharacters);
}

std::string Redactor::redactedPrefix(std::string_view text, const std::vector<Rule>& ruleList,
                                     std::size_t maxCharacters) {
  // Only a head of the text, cut where it shows no part of a value, is redacted: a prefix of a
  // long text (a clip of megabytes) costs what its own length costs. Values hidden in the head
  // may leave fewer characters than asked for; the head then grows.
  std::size_t characters = maxCharacters >= text.size() ? text.size() : 2 * maxCharacters + 1024;
  for (;; characters *= 2) {
    const std::string_view head = safeCut(text, characters, ruleList);
    std::vector<Range> placeholders;
    RedactionResult result = redactNoting(head, ruleList, {}, &placeholders);
    const std::size_t kept = prefixOfRedacted(result.text, placeholders, maxCharacters).size();
    if (kept < result.text.size() || head.size() == text.size()) {
      result.text.resize(kept);
      return std::move(result.text);
    }
  }
}

std::string_view Redactor::prefixOfRedacted(std::string_view redacted,
                                            const std::vector<RedactionMatch::Range>& placeholders,
                                            std::size_t maxCharacters) {
  std::size_t cut = text::graphemePrefix(redacted, maxCharacters).size();
  // Placeholders are in order and apart: only the last one that starts before the cut can
  // hold it.
  auto after =
      std::partition_point(placeholders.begin(), placeholders.end(),
                           [cut](const RedactionMatch::Range& p) { return p.begin < cut; });
  if (after != placeholders.begin() && std::prev(after)->end > cut) cut = std::prev(after)->begin;
  return redacted.substr(0, cut);
}

std::string_view Redactor::safePrefix(std::string_view text, std::size_t maxCharacters) {
  return safeCut(text, maxCharacters, rules());
}

}  // namespace kelvo
