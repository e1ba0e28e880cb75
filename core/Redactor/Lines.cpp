// ---- Lines ----------------------------------------------------------------------------
//
// A text is redacted line by line: every character that ends a line ends one, and so does the
// " ⏎ " that joins the lines of a one-line title. The line rules look at the lines before:
// the body of a private-key block, a bare code on the line after its keyword, a password on the
// line after "password:".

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

struct LinePatterns {
  Regex keyBegin{keyBeginPattern(), kCaseSensitive};
  Regex keyEnd{keyEndPattern(), kCaseSensitive};
  Regex lineEndsWithKeyword{
      kWordStartAnyCase +
          std::string("(?:door|lock|lockbox|gate|keypad|access|entry|garage|alarm|pin|code)") +
          kWordEndAnyCase + R"([^\d]{0,24}$)",
      kCaseInsensitive};
  Regex bareCode{std::string(R"(^[ \t]*#?()") + kCodeDigits + R"()#?[ \t]*$)", kCaseInsensitive};
  // A code that opens its line, words after it ("4821 then push hard"): below a keyword that
  // ends at ":" or "=", where the line is its value.
  Regex codeOpening{std::string(R"(^[ \t]*#?()") + kCodeDigits + R"()#?(?:[ \t]|$))",
                    kCaseInsensitive};
  // A line that ends at the ":" or "=" after a password's keyword, and the value that then
  // opens the next line.
  Regex lineEndsWithPasswordKeyword{"(" + passwordKeyword(false) + R"()[ \t]*[:=][ \t]*\r?\z)",
                                    kCaseInsensitive};
  Regex passwordFirst{R"(^[ \t]*)" + passwordValue(), kCaseInsensitive};
};

const LinePatterns& linePatterns() {
  static const LinePatterns patterns;
  return patterns;
}

std::vector<RedactionMatch> wholeSecret(std::string_view text) {
  return {RedactionMatch{{0, text.size()}, Kind::secret}};
}

// Finds `pattern` in `line`; a search that runs out of time sets `timedOut`.
bool found(const Regex& pattern, std::string_view line, const Redactor::Options& options,
           bool& timedOut, std::optional<Regex::Range>* group1 = nullptr) {
  if (line.empty() && group1 == nullptr) return false;
  RegexText prepared(line);
  auto result = pattern.find(prepared, 0, budgetFor(prepared, options));
  if (result.timedOut) timedOut = true;
  if (!result.match) return false;
  if (group1 != nullptr)
    *group1 = result.match->groups.size() > 1 ? result.match->groups[1] : std::nullopt;
  return true;
}

// A line, with its view without invisible characters when it holds any.
struct Line {
  explicit Line(std::string_view t) : text(t), view(readPlain(t)) {}
  std::string_view visible() const { return view ? std::string_view(view->text) : text; }
  std::string_view text;
  std::optional<VisibleView> view;
};

// Finds `pattern` in the line or in its view. A pattern that holds a fixed piece of text
// (`needed`) is searched only where that piece occurs: preparing a long line for a search
// costs more than the search.
bool foundIn(const Regex& pattern, const Line& line, const Redactor::Options& options,
             bool& timedOut, std::string_view needed = {}) {
  auto search = [&](std::string_view text) {
    return text.find(needed) != text.npos && found(pattern, text, options, timedOut);
  };
  return search(line.text) || (line.view && search(line.view->text));
}

// False only for a line that cannot hold a code alone: after blanks and a "#", no digit.
bool mayBeBareCode(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '#') ++i;
  if (i >= line.size()) return false;
  const auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80) return b >= '0' && b <= '9';
  return text::isDecimalDigit(text::nextCodePoint(line, i));
}

// The digits of the code that `pattern` (a line that holds only a code, or opens with one)
// finds in a line, as a range of the line.
std::optional<RedactionMatch::Range> codeDigits(const Regex& pattern, const Line& line,
                                                const Redactor::Options& options, bool& timedOut) {
  auto search = [&](std::string_view text, std::optional<Regex::Range>& digits) {
    return (!options.shortcuts || mayBeBareCode(text)) &&
           found(pattern, text, options, timedOut, &digits);
  };
  std::optional<Regex::Range> digits;
  if (search(line.text, digits)) {
    if (digits) return RedactionMatch::Range{digits->begin, digits->end};
    return std::nullopt;
  }
  if (line.view && search(line.view->text, digits) && digits) {
    return line.view->toOriginal({digits->begin, digits->end});
  }
  return std::nullopt;
}

// The password value that opens a line (after blanks), as a range of the line; a value the
// password rule's check refuses is none, and so is a line that reads as a form's words
// ("Remember me", "Sign in with Google") after `keyword`.
std::optional<RedactionMatch::Range> passwordOpening(const Regex& first, const Line& line,
                                                     PasswordKeyword keyword,
                                                     const Redactor::Options& options,
                                                     bool& timedOut) {
  auto valueIn = [&](std::string_view text) -> std::optional<RedactionMatch::Range> {
    std::optional<Regex::Range> value;
    if (!found(first, text, options, timedOut, &value) || !value) return std::nullopt;
    const std::string_view found = text.substr(value->begin, value->end - value->begin);
    if (!passwordValueAccepted(found)) return std::nullopt;
    if (readsAsFormWords(keyword, found, text.substr(value->end),
                         isQuoted(text.substr(0, value->begin)))) {
      return std::nullopt;
    }
    return RedactionMatch::Range{value->begin, value->end};
  };
  if (auto value = valueIn(line.text)) return value;
  if (line.view) {
    if (auto value = valueIn(line.view->text)) return line.view->toOriginal(*value);
  }
  return std::nullopt;
}

// Whether `line` ends in ":" or "=" before blanks: the only lines after which a password may
// open the next one, told without preparing the line for a search.
bool endsAtSeparator(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return !line.empty() && (line.back() == ':' || line.back() == '=');
}

// Adds the parts of `span` that no span of `spans` (sorted, apart) covers, in order.
void addOutside(std::vector<RedactionMatch>& spans, const RedactionMatch& span) {
  std::vector<RedactionMatch> out;
  out.reserve(spans.size() + 2);
  std::size_t cursor = span.range.begin;
  for (const RedactionMatch& s : spans) {
    if (s.range.end <= cursor || s.range.begin >= span.range.end || s.range.begin == s.range.end) {
      if (s.range.begin >= span.range.end && cursor < span.range.end) {
        out.push_back({{cursor, span.range.end}, span.kind});
        cursor = span.range.end;
      }
      out.push_back(s);
      continue;
    }
    if (s.range.begin > cursor) out.push_back({{cursor, s.range.begin}, span.kind});
    cursor = std::max(cursor, s.range.end);
    out.push_back(s);
  }
  if (cursor < span.range.end) out.push_back({{cursor, span.range.end}, span.kind});
  spans.swap(out);
}

// The breaks between the lines of a text: each "\n", every other character that ends a line
// (a lone carriage return, a vertical tab, a form feed, U+0085, U+2028 and U+2029), and each
// " ⏎ ", which joins the lines of a text shown on one line (a clip's title): the rules read it
// as the line break it stands for, so that the one-line form hides what the text hides
// ("password: ⏎ hunter22"). A "\r" before "\n" stays with its line, as it always has. The
// text is read once, past every break.
class LineBreaks {
 public:
  struct Break {
    std::size_t at = std::string_view::npos;    // where the line ends; npos for the last line
    std::size_t next = std::string_view::npos;  // where the next line starts
  };

  explicit LineBreaks(std::string_view text) : text_(text) {}

  // The break that ends the line starting at `from`.
  Break after(std::size_t from) {
    if (found_.at != npos && found_.at >= from) return found_;
    if (searched_ == npos) return {};
    std::size_t i = std::max(from, searched_);
    const std::size_t n = text_.size();
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text_[i]);
      // Most bytes lie between "\r" and the first byte of a break outside ASCII: one test.
      if (b > '\r' && b < 0xC2) continue;
      if (b == '\n' || b == '\v' || b == '\f' ||
          (b == '\r' && (i + 1 >= n || text_[i + 1] != '\n'))) {
        return remember(i, i + 1);
      }
      if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(text_[i + 1]) == 0x85) {
        return remember(i, i + 2);
      }
      if (b == 0xE2 && i + 2 < n && static_cast<unsigned char>(text_[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text_[i + 2]) & 0xFE) == 0xA8) {
        return remember(i, i + 3);
      }
      if (b == 0xE2 && i > from && text_.substr(i - 1, kJoin.size()) == kJoin) {
        return remember(i - 1, i - 1 + kJoin.size());
      }
    }
    searched_ = npos;
    return {};
  }

 private:
  Break remember(std::size_t at, std::size_t next) {
    found_ = {at, next};
    searched_ = next;
    return found_;
  }

  static constexpr std::size_t npos = std::string_view::npos;
  static constexpr std::string_view kJoin = " \u23CE ";
  std::string_view text_;
  Break found_;               // the last break found
  std::size_t searched_ = 0;  // where the search goes on; npos once past the last break
};

// The lines of a text in order, each with the rules and the line rules, which look at the
// lines before (a private-key block, a keyword that ends the line above a bare code).
class LineScanner {
 public:
  LineScanner(const std::vector<Rule>& ruleList, const Redactor::Options& options)
      : ruleList_(ruleList),
        options_(options),
        patterns_(linePatterns()),
        generalRules_(std::any_of(ruleList.begin(), ruleList.end(),
                                  [](const Rule& r) { return r.kind != Kind::secret; })) {}

  // Fills `spans` with the spans of the next line, and `reads` when given with what the rules
  // read to find them (see SpanSet::reads; the line rules' spans are not in it).
  void next(std::string_view text, std::vector<RedactionMatch>& spans,
            std::vector<RedactionMatch::Range>* reads = nullptr) {
    if (reads) reads->clear();
    spans.clear();
    // A blank line holds nothing and changes nothing below it (see the end): passed over at
    // once, so that a keyword above any number of them costs what one line costs.
    if (!inKeyBlock_ && isBlank(text)) return;
    Line line(text);
    bool timedOut = false;
    if (inKeyBlock_) {
      if (foundIn(patterns_.keyEnd, line, options_, timedOut, kKeyEndHead)) {
        inKeyBlock_ = false;
      } else if (!text::all(line.visible(), text::isWhitespaceOrNewline)) {
        spans = wholeSecret(line.text);
      }
    } else {
      timedOut =
          !scan(line.text, line.view ? &*line.view : nullptr, ruleList_, options_, spans, reads);
      if (foundIn(patterns_.keyBegin, line, options_, timedOut, kKeyBeginHead) &&
          !foundIn(patterns_.keyEnd, line, options_, timedOut, kKeyEndHead)) {
        inKeyBlock_ = true;
      }
      // Below a line that ends with a code's keyword, a line that holds only a code; below one
      // that ends at ":" or "=" too, a line that opens with one.
      if (generalRules_ && previous_ && !timedOut && (spans.empty() || previous().atSeparator)) {
        std::optional<RedactionMatch::Range> digits;
        if (spans.empty()) digits = codeDigits(patterns_.bareCode, line, options_, timedOut);
        if (!digits && previous().atSeparator) {
          digits = codeDigits(patterns_.codeOpening, line, options_, timedOut);
        }
        if (digits && previous().endsWithCodeKeyword(*this, timedOut)) {
          addOutside(spans, {*digits, Kind::code});
        }
      }
      if (generalRules_ && previous_ && !timedOut && previous().atSeparator) {
        if (auto keyword = previous().passwordKeyword(*this, timedOut)) {
          auto value = passwordOpening(patterns_.passwordFirst, line, *keyword, options_, timedOut);
          if (value) addOutside(spans, {*value, Kind::secret});
        }
      }
    }
    if (timedOut && !line.text.empty()) spans = wholeSecret(line.text);
    // A blank line between a keyword and its value changes nothing: the rules that read the
    // line before read the last one that holds something, and what they learn of it is kept
    // for every line below it, so that many blank lines cost no more than they did.
    if (!text::all(line.visible(), text::isWhitespaceOrNewline)) {
      previous_ = std::move(line);
      previousFacts_ = PreviousLine{};
      previousFacts_.atSeparator = endsAtSeparator(previous_->visible());
    }
  }

 private:
  // Blanks, tabs and "\r" alone, told without reading the line's characters one by one.
  static bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
  }

  // What the line rules learn of the last line that holds something, each when first asked.
  struct PreviousLine {
    bool atSeparator = false;  // it ends at ":" or "=" (and blanks)
    std::optional<bool> codeKeyword;
    std::optional<std::optional<PasswordKeyword>> password;
    bool endsWithCodeKeyword(const LineScanner& scanner, bool& timedOut) {
      if (!codeKeyword) {
        codeKeyword = foundIn(scanner.patterns_.lineEndsWithKeyword, *scanner.previous_,
                              scanner.options_, timedOut);
      }
      return *codeKeyword;
    }
    std::optional<PasswordKeyword> passwordKeyword(const LineScanner& scanner, bool& timedOut) {
      if (!password) password = scanner.endingPasswordKeyword(*scanner.previous_, timedOut);
      return *password;
    }
  };
  PreviousLine& previous() { return previousFacts_; }

  // The password keyword that ends `line` before its ":" or "=", if one does.
  std::optional<PasswordKeyword> endingPasswordKeyword(const Line& line, bool& timedOut) const {
    for (std::string_view text : {line.text, line.visible()}) {
      std::optional<Regex::Range> keyword;
      if (found(patterns_.lineEndsWithPasswordKeyword, text, options_, timedOut, &keyword) &&
          keyword) {
        return passwordKeywordKind(text.substr(keyword->begin, keyword->end - keyword->begin));
      }
      if (!line.view) break;
    }
    return std::nullopt;
  }

  const std::vector<Rule>& ruleList_;
  const Redactor::Options& options_;
  const LinePatterns& patterns_;
  // The rules of codes and passwords that read the line before go with the general rules;
  // the credential rules alone hide neither.
  const bool generalRules_;
  bool inKeyBlock_ = false;
  std::optional<Line> previous_;
  PreviousLine previousFacts_;
};

// Redacts `text`; when asked, notes where each placeholder lies in the result. Each line is
// written out as soon as its spans are known, so that only one line's spans are held.
RedactionResult redactNoting(std::string_view text, const std::vector<Rule>& ruleList,
                             const Redactor::Options& options,
                             std::vector<RedactionMatch::Range>* placeholders) {
  RedactionResult result;
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  LineBreaks breaks(text);
  std::size_t start = 0;
  for (;;) {
    const LineBreaks::Break lineBreak = breaks.after(start);
    const std::size_t nl = lineBreak.at;
    const std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
    scanner.next(line, *spans);
    // Room for this line as redacted and the rest as it is; grown by doubling at least, so
    // that many lines do not each move the text.
    std::size_t needed = result.text.size() + text.size() - start;
    std::size_t at = 0;
    for (const RedactionMatch& m : *spans) {
      if (m.range.begin < at || m.range.end > line.size()) continue;
      needed += placeholderOf(m.kind).size() - (m.range.end - m.range.begin);
      at = m.range.end;
    }
    if (needed > result.text.capacity()) {
      result.text.reserve(std::max(needed, 2 * result.text.capacity()));
    }
    at = 0;
    // Spans of a line are sorted and never overlap, so they can be replaced front to back.
    for (const RedactionMatch& m : *spans) {
      if (m.range.begin < at || m.range.end > line.size()) continue;
      result.text.append(line.substr(at, m.range.begin - at));
      const std::size_t placed = result.text.size();
      result.text.append(placeholderOf(m.kind));
      if (placeholders) placeholders->push_back({placed, result.text.size()});
      result.kinds.insert(m.kind);
      at = m.range.end;
    }
    result.text.append(line.substr(at));
    if (nl == text.npos) break;
    result.text.append(text.substr(nl, lineBreak.next - nl));
    start = lineBreak.next;
  }
  return result;
}

// The values `ruleList` finds in the lines of `text` from `from` on (the line rules read from
// the first line there): each value's range into `values`, and when asked each value's range
// to the end of what its rule read to find it into `reads`.
void valuesFrom(std::string_view text, std::size_t from, const std::vector<Rule>& ruleList,
                std::vector<Range>& values, std::vector<Range>* reads) {
  values.clear();
  if (reads) reads->clear();
  const Redactor::Options options{};
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  std::vector<Range> lineReads;
  LineBreaks breaks(text);
  for (std::size_t start = from;;) {
    const LineBreaks::Break lineBreak = breaks.after(start);
    const std::size_t end = lineBreak.at == text.npos ? text.size() : lineBreak.at;
    scanner.next(text.substr(start, end - start), *spans, reads ? &lineReads : nullptr);
    for (const RedactionMatch& span : *spans) {
      values.push_back({start + span.range.begin, start + span.range.end});
    }
    if (reads) {
      for (const Range& read : lineReads) reads->push_back({start + read.begin, start + read.end});
    }
    if (lineBreak.at == text.npos) break;
    start = lineBreak.next;
  }
}

}  // namespace kelvo::redaction

namespace kelvo {

using namespace redaction;

std::vector<std::vector<RedactionMatch>> Redactor::matches(
    const std::vector<std::string_view>& lines, const std::vector<Rule>& ruleList,
    const Options& options) {
  std::vector<std::vector<RedactionMatch>> result;
  result.reserve(lines.size());
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  for (std::string_view line : lines) {
    scanner.next(line, *spans);
    result.emplace_back(spans->begin(), spans->end());
  }
  return result;
}

RedactionResult Redactor::redact(std::string_view text, const std::vector<Rule>& ruleList,
                                 const Options& options) {
  return redactNoting(text, ruleList, options, nullptr);
}

}  // namespace kelvo
