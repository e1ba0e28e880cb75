#include "Launcher/FuzzyMatch.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Platform/Text.h"
#include "Platform/TextFold.h"

namespace kelvo::FuzzyMatch {
namespace {

// A text cut into its user-perceived characters, as views into the text. Folded texts are in
// NFC, so canonically equivalent characters are equal byte for byte.
using Characters = std::vector<std::string_view>;

// A run [begin, end) of characters of one Characters list: a word.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends the fold of ASCII `text`: trimmed of its White_Space characters (tab to carriage
// return, space), then lower-cased, which is all the general fold does to ASCII.
void appendFoldedASCII(std::string_view text, std::string& out) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  for (std::size_t i = begin; i < end; ++i) {
    char c = text[i];
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
}

bool isPlainASCII(std::string_view text) {
  return isASCII(text) && text.find("\r\n") == std::string_view::npos;
}

// Every ASCII byte is a character of its own except CR LF, which is one; most names are
// ASCII, and cutting them needs no grapheme walk.
void cut(std::string_view text, Characters& out) {
  out.clear();
  if (isPlainASCII(text)) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
    return;
  }
  out = text::graphemes(text);
}

bool isSeparator(std::string_view character) {
  if (character.size() != 1) return false;
  switch (character[0]) {
    case ' ':
    case '-':
    case '_':
    case '.':
    case '/':
    case '(':
    case ')':
    case '&':
    case ':':
      return true;
    default:
      return false;
  }
}

// True when the characters `part` of `prefix` begin the characters `word` of `text`.
bool beginsWith(const Characters& text, Span word, const Characters& prefix, Span part) {
  if (part.size() > word.size()) return false;
  return std::equal(prefix.begin() + static_cast<std::ptrdiff_t>(part.begin),
                    prefix.begin() + static_cast<std::ptrdiff_t>(part.end),
                    text.begin() + static_cast<std::ptrdiff_t>(word.begin));
}

Span whole(const Characters& text) {
  return {0, text.size()};
}

// The pieces between separators, empty pieces dropped.
void splitWords(const Characters& text, std::vector<Span>& out) {
  out.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isSeparator(text[i])) {
      if (i > start) out.push_back({start, i});
      start = i + 1;
    }
  }
}

// The raw camel-case words of `raw` as byte ranges, before folding: a word closes before an
// upper-case character that follows a lower-case one, and at every separator.
void rawCamelWords(std::string_view raw, std::vector<std::pair<std::size_t, std::size_t>>& out) {
  out.clear();
  std::size_t start = 0;
  std::size_t end = 0;  // end of the current word; start == end means it is empty
  bool lastIsLower = false;
  auto visit = [&](std::string_view character, std::size_t offset, bool upper, bool lower) {
    if (upper && end > start && lastIsLower) {
      out.emplace_back(start, end);
      start = end = offset;
    }
    if (isSeparator(character)) {
      if (end > start) out.emplace_back(start, end);
      start = end = offset + character.size();
      lastIsLower = false;
      return;
    }
    if (end == start) start = offset;
    end = offset + character.size();
    lastIsLower = lower;
  };
  if (isPlainASCII(raw)) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      visit(raw.substr(i, 1), i, c >= 'A' && c <= 'Z', c >= 'a' && c <= 'z');
    }
  } else {
    for (std::string_view character : text::graphemes(raw)) {
      auto c = static_cast<UChar32>(text::firstCodePoint(character));
      visit(character, static_cast<std::size_t>(character.data() - raw.data()), u_isupper(c),
            u_islower(c));
    }
  }
  if (end > start) out.emplace_back(start, end);
}

double ratio(std::size_t part, std::size_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole);
}

std::optional<double> subsequence(const Characters& q, const Characters& c) {
  const std::size_t n = q.size();
  if (c.size() < n) return std::nullopt;
  std::size_t position = 0;
  std::size_t run = 0;
  std::optional<std::size_t> first;
  double sum = 0;
  for (std::size_t i = 0; i < c.size() && position < n; ++i) {
    if (c[i] == q[position]) {
      if (!first) first = i;
      double bonus = (i == 0 || isSeparator(c[i - 1])) ? 1 : 0;
      sum += 1 + 0.5 * static_cast<double>(run) + bonus;
      ++run;
      ++position;
    } else {
      run = 0;
    }
  }
  if (position < n) return std::nullopt;
  double s = sum / (2.5 * static_cast<double>(n));
  double startBonus = first == 0 ? 0.05 : 0;
  return std::min(0.55, 0.2 + 0.3 * s + startBonus);
}

// A folded query, cut once for every candidate it is scored against.
struct Query {
  std::string text;
  Characters characters;
  std::vector<Span> words;
};

Query prepare(std::string_view query) {
  Query out;
  out.text = normalize(query);
  cut(out.text, out.characters);
  splitWords(out.characters, out.words);
  return out;
}

// Reused by every call on one thread, so that scoring a long list allocates little.
struct Scratch {
  Characters candidate;
  std::vector<Span> separated;
  std::string camelText;  // the folded camel words, one after another
  Characters camel;       // their characters
  std::vector<Span> camelWords;
  std::vector<std::pair<std::size_t, std::size_t>> raw;
  std::vector<std::size_t> ends;
  Characters initials;
};

// The folded camel-case words of the raw candidate into `scratch` (none when fewer than two).
void camelWordsOf(std::string_view candidate, Scratch& scratch) {
  scratch.camelText.clear();
  scratch.camel.clear();
  scratch.camelWords.clear();
  scratch.ends.clear();
  rawCamelWords(candidate, scratch.raw);
  if (scratch.raw.size() < 2) return;
  for (auto [begin, end] : scratch.raw) {
    std::string_view word = candidate.substr(begin, end - begin);
    if (isASCII(word)) {
      appendFoldedASCII(word, scratch.camelText);
    } else {
      scratch.camelText += normalize(word);
    }
    scratch.ends.push_back(scratch.camelText.size());
  }
  // Views are taken only now: appending could have moved the text.
  std::size_t byte = 0;
  for (std::size_t end : scratch.ends) {
    std::string_view word(scratch.camelText.data() + byte, end - byte);
    std::size_t first = scratch.camel.size();
    if (isPlainASCII(word)) {
      for (std::size_t i = 0; i < word.size(); ++i) scratch.camel.push_back(word.substr(i, 1));
    } else {
      for (std::string_view character : text::graphemes(word)) scratch.camel.push_back(character);
    }
    scratch.camelWords.push_back({first, scratch.camel.size()});
    byte = end;
  }
}

std::optional<double> score(const Query& query, std::string_view candidate) {
  if (query.text.empty()) return 0.5;
  const std::string folded = normalize(candidate);
  if (folded.empty()) return std::nullopt;
  thread_local Scratch scratch;
  const Characters& q = query.characters;
  Characters& c = scratch.candidate;
  cut(folded, c);
  const Span all = whole(q);

  if (q == c) return 1.0;
  if (beginsWith(c, whole(c), q, all)) return 0.9 + 0.05 * ratio(q.size(), c.size());

  // The candidate's words: its separator-split pieces, then its camel-case words, whose
  // characters live in a list of their own. Any word that begins with the query gives the
  // same score, so the camel words are only made when no separated word does.
  splitWords(c, scratch.separated);
  for (Span word : scratch.separated) {
    if (beginsWith(c, word, q, all)) return 0.8 + 0.05 * ratio(q.size(), c.size());
  }
  camelWordsOf(candidate, scratch);
  for (Span word : scratch.camelWords) {
    if (beginsWith(scratch.camel, word, q, all)) return 0.8 + 0.05 * ratio(q.size(), c.size());
  }

  scratch.initials.clear();
  for (Span word : scratch.separated) scratch.initials.push_back(c[word.begin]);
  if (beginsWith(scratch.initials, whole(scratch.initials), q, all)) return 0.75;
  scratch.initials.clear();
  for (Span word : scratch.camelWords) {
    if (word.size() > 0) scratch.initials.push_back(scratch.camel[word.begin]);
  }
  if (scratch.initials.size() >= 2 &&
      beginsWith(scratch.initials, whole(scratch.initials), q, all)) {
    return 0.75;
  }

  const bool anyWord = !scratch.separated.empty() || !scratch.camelWords.empty();
  if (query.words.size() >= 2 && anyWord &&
      std::all_of(query.words.begin(), query.words.end(), [&](Span queryWord) {
        return std::any_of(scratch.separated.begin(), scratch.separated.end(),
                           [&](Span word) { return beginsWith(c, word, q, queryWord); }) ||
               std::any_of(scratch.camelWords.begin(), scratch.camelWords.end(), [&](Span word) {
                 return beginsWith(scratch.camel, word, q, queryWord);
               });
      })) {
    return 0.72;
  }

  if (std::search(c.begin(), c.end(), q.begin(), q.end()) != c.end()) {
    return 0.6 + 0.05 * ratio(q.size(), c.size());
  }
  return subsequence(q, c);
}

}  // namespace

std::string normalize(std::string_view text) {
  if (isASCII(text)) {
    std::string out;
    appendFoldedASCII(text, out);
    return out;
  }
  return std::string(text::trimWhitespaceAndNewlines(text::foldCaseDiacriticsAndWidth(text)));
}

std::vector<std::string> camelWords(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> raw;
  rawCamelWords(text, raw);
  if (raw.size() < 2) return {};
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (auto [begin, end] : raw) out.push_back(normalize(text.substr(begin, end - begin)));
  return out;
}

std::optional<double> subsequence(std::string_view query, std::string_view candidate) {
  Characters q;
  Characters c;
  cut(query, q);
  cut(candidate, c);
  return subsequence(q, c);
}

std::optional<double> score(std::string_view query, std::string_view candidate) {
  return score(prepare(query), candidate);
}

std::optional<double> best(std::string_view query, std::string_view title,
                           const std::vector<std::string>& keywords) {
  const Query prepared = prepare(query);
  std::optional<double> found = score(prepared, title);
  for (const std::string& keyword : keywords) {
    std::optional<double> keywordScore = score(prepared, keyword);
    if (!keywordScore) continue;
    double weighted = *keywordScore * 0.95;
    if (!found || weighted > *found) found = weighted;
  }
  return found;
}

}  // namespace kelvo::FuzzyMatch
