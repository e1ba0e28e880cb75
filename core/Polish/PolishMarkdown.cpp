/*
 * Reads a small Markdown dialect in two stages and writes it out as HTML, plain text, visible text
 * or styled runs. `blocks` splits the text into lines and groups them into headings, lists, tables
 * and so on, leaving inline markers in the strings; each writer then passes those strings to
 * `spans`, which finds the tokens of one line and turns them into styled pieces. Code blocks skip
 * the second stage. The functions keep no state between calls apart from compiled expressions, and
 * offsets are bytes of UTF-8 except where a comment says otherwise. Scans are written to stay
 * linear on long lines, and expression searches carry a time limit.
 */
#include "Polish/PolishMarkdown.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"

namespace kelvo::PolishMarkdown {

namespace {

using std::size_t;
using std::string;
using std::string_view;

constexpr size_t npos = string_view::npos;

// Length of the newline character at byte `i` (U+000A to U+000D, U+0085, U+2028, U+2029), or 0.
// Lead bytes are never continuation bytes, so a byte scan cannot start inside a character.
size_t newlineAt(string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b >= 0x0A && b <= 0x0D) return 1;
  if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    // Both separators begin with E2 80 and differ in the last byte: A8 for U+2028, A9 for U+2029.
    const auto c = static_cast<unsigned char>(s[i + 2]);
    if (c == 0xA8 || c == 0xA9) return 3;
  }
  return 0;
}

// The text split at every newline character; a CR LF pair gives an empty line between.
std::vector<string_view> splitLines(string_view s) {
  std::vector<string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    if (const size_t n = newlineAt(s, i); n > 0) {
      // The lines are views into `s`, so the caller's text must outlive them.
      lines.push_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  // The rest is added even when empty: an empty text gives one empty line, and "a\n" gives "a" and
  // an empty line.
  lines.push_back(s.substr(start));
  return lines;
}

// The code point that ends at byte `end` and where it starts; an ill-formed byte reads as
// U+FFFD of one byte.
char32_t previousCodePoint(string_view s, size_t end, size_t& start) {
  // Needs `end` above 0. Tries the last one to four bytes and takes the first length that decodes
  // as exactly one character of that length.
  for (size_t k = 1; k <= 4 && k <= end; ++k) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + (end - k);
    char32_t c = 0;
    if (utf8::decode(p, p + k, c) == static_cast<int>(k)) {
      start = end - k;
      return c;
    }
  }
  start = end - 1;
  return utf8::replacementCharacter;
}

// The ASCII cases are decided here without asking the character database, which is consulted for
// U+0080 and above.
bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t' || (c >= 0x80 && text::isWhitespace(c));
}

// The platform's trim walks the whole line through the character database; every line is
// trimmed several times here, so only the two ends are looked at.
string_view trim(string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isBlank(text::nextCodePoint(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  // Stopping at `begin` keeps the two scans from crossing, so a line of blanks gives an empty
  // view.
  while (end > begin) {
    size_t start = 0;
    if (!isBlank(previousCodePoint(s, end, start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool startsWith(string_view s, string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(string_view s, string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ---- Inline tokens --------------------------------------------------------------------------

enum class Tok { code, mdlink, url, email, bold, italic };

// A byte range [begin, end) of the line, markers included; `spans` takes the markers off.
struct Token {
  Tok kind;
  size_t begin;
  size_t end;
};

// Group numbers of tokenRegex().
enum Group { kCode = 1, kURL, kEmail, kBold, kItalic };

// Finds Markdown links "[label](scheme…)" by hand, in one pass over a line. The expression
// form tries every "[" against the rest of the line ("[a[a[a…" is quadratic); here a "[" that
// fails takes every "[" before its first "]" with it, and a target's scan is remembered, so
// later targets inside the same run of non-space characters are not scanned again.
class LinkFinder {
 public:
  explicit LinkFinder(string_view s) : s_(s) {}

  // The first link that starts at or after `from`, as [begin, end).
  std::optional<std::pair<size_t, size_t>> next(size_t from) {
    // A remembered link is reused as long as it does not start before `from`. This holds because
    // callers ask with positions that never go back; a smaller `from` could miss an earlier link.
    if (found_ && found_->first >= from) return found_;
    if (from >= noneFrom_) return std::nullopt;
    found_.reset();
    size_t p = from;
    while (true) {
      p = s_.find('[', p);
      if (p == npos) break;
      // A label ends at its first "]" and may hold further "[": in "[a[b](…)" the link starts at
      // the first bracket and its label is "a[b".
      const size_t q = s_.find_first_of("]\n", p + 1);
      if (q == npos) break;
      // An empty label or a line end before the "]" makes no link; the search goes on behind that
      // character.
      if (s_[q] == '\n' || q == p + 1) {
        p = q + 1;
        continue;
      }
      if (const size_t end = linkEnd(q); end != npos) {
        found_ = std::pair{p, end};
        return found_;
      }
      p = q + 1;
    }
    // Remembers that nothing follows, so later calls from here on return at once instead of
    // scanning the rest again.
    noneFrom_ = from;
    return std::nullopt;
  }

 private:
  // After the "]" at `q`: the end of "(scheme target)" when it follows, else npos.
  size_t linkEnd(size_t q) {
    const size_t open = q + 1;
    if (open >= s_.size() || s_[open] != '(') return npos;
    const string_view after = s_.substr(open + 1);
    size_t scheme = 0;
    for (string_view candidate : {"https://", "http://", "mailto:"}) {
      if (startsWith(after, candidate)) {
        scheme = candidate.size();
        break;
      }
    }
    if (scheme == 0) return npos;
    const size_t targetStart = open + 1;
    const size_t stop = targetStop(targetStart);
    if (stop == s_.size() || s_[stop] != ')' || stop <= targetStart + scheme) return npos;
    return stop + 1;
  }

  // The first whitespace, newline or ")" at or after `from`.
  size_t targetStop(size_t from) {
    // Any position inside the last scanned run has the same stop. At first `scanStart_` is npos,
    // so the test fails until a scan was made.
    if (scanStart_ <= from && from <= scanStop_) return scanStop_;
    size_t i = from;
    while (i < s_.size()) {
      if (s_[i] == ')') break;
      size_t next = i;
      if (text::isWhitespaceOrNewline(text::nextCodePoint(s_, next))) break;
      i = next;
    }
    scanStart_ = from;
    scanStop_ = i;
    return i;
  }

  // A view: the searched text must outlive the finder.
  string_view s_;
  std::optional<std::pair<size_t, size_t>> found_;
  size_t noneFrom_ = npos;
  size_t scanStart_ = npos;
  size_t scanStop_ = 0;
};

// The tokens are in text order and do not overlap, which lets `spans` walk them with a single
// cursor.
struct Tokens {
  std::vector<Token> list;
  // Where a search ran out of time: the rest of the line from there is not read.
  std::optional<size_t> cut;
};

Tok tokenKind(const Regex::Match& m) {
  // Groups are numbered by their place in the expression, so `Group` must list them in the order
  // of the alternatives in `tokenRegex`. A match that set none of the first four is italic.
  const auto& g = m.groups;
  if (g[kCode]) return Tok::code;
  if (g[kURL]) return Tok::url;
  if (g[kEmail]) return Tok::email;
  if (g[kBold]) return Tok::bold;
  return Tok::italic;
}

// Merges two sources of tokens, the expression and `LinkFinder`, by taking whichever starts first
// and going on behind its end. A token that starts inside one already taken is thus never seen.
Tokens tokenize(string_view line) {
  Tokens out;
  // Every token of the expression holds a backtick, an asterisk, "@" or "://": a line with
  // none of them is not searched at all.
  bool regexDone = line.find_first_of("`*@:") == npos;
  std::optional<RegexText> rt;
  std::int32_t limit = 0;
  if (!regexDone) {
    rt.emplace(line);
    limit = Regex::timeLimitFor(rt->utf16().size());
  }
  LinkFinder links(line);
  if (!regexDone && !links.next(0)) {
    // No link to step around: one pass of the expression gives every token.
    size_t end = 0;
    const bool finished = tokenRegex().forEachMatch(*rt, limit, [&](const Regex::Match& m) {
      const Regex::Range whole = m.groups[0].value_or(Regex::Range{});
      out.list.push_back(Token{tokenKind(m), whole.begin, whole.end});
      end = whole.end;
    });
    // The tokens found before the time ran out are kept, and the unread part begins behind the
    // last of them.
    if (!finished) out.cut = end;
    return out;
  }
  std::optional<Token> pending;  // the expression's first match at or after the last search
  size_t pos = 0;
  while (pos < line.size()) {
    // A pending match that starts before `pos` lay inside a link just taken, so it is dropped and
    // searched for again; one further on is kept, which saves a search for each link.
    if (!regexDone && (!pending || pending->begin < pos)) {
      pending.reset();
      const Regex::FindResult found = tokenRegex().find(*rt, pos, limit);
      if (found.timedOut) {
        // Links behind this point are not collected either; the whole rest counts as unread.
        out.cut = pos;
        break;
      }
      if (!found.match) {
        regexDone = true;
      } else {
        const Regex::Range whole = found.match->groups[0].value_or(Regex::Range{});
        if (whole.end <= whole.begin) {
          regexDone = true;  // no alternative matches empty; never loop on one that did
        } else {
          pending = Token{tokenKind(*found.match), whole.begin, whole.end};
        }
      }
    }
    const auto link = links.next(pos);
    std::optional<Token> take;
    // They cannot start at the same byte, since no alternative of the expression begins with "[".
    // A code span around a link starts first and keeps it as code; a link around "**" starts first
    // and keeps the asterisks in its label.
    if (link && (!pending || link->first < pending->begin)) {
      take = Token{Tok::mdlink, link->first, link->second};
    } else if (pending) {
      take = pending;
    }
    if (!take) break;
    out.list.push_back(*take);
    pos = take->end;
  }
  return out;
}

void emitPlain(std::vector<Span>& spans, string_view text, bool bold, bool italic) {
  if (text.empty()) return;
  if (!spans.empty()) {
    Span& last = spans.back();
    // Joins text onto a plain piece of the same style, so markers that cancel out leave no seam:
    // "a****b" turns bold on and off with nothing between and gives one span "ab".
    if (!last.link && !last.code && last.bold == bold && last.italic == italic) {
      last.text.append(text);
      return;
    }
  }
  spans.push_back(Span{string(text), bold, italic, false, std::nullopt});
}

// A bare URL without the punctuation that ends the sentence around it.
string_view stripURL(string_view url) {
  while (!url.empty()) {
    const char last = url.back();
    if (string_view(".,;:!?'").find(last) != npos) {
      url.remove_suffix(1);
    } else if (last == ')' &&
               std::count(url.begin(), url.end(), '(') < std::count(url.begin(), url.end(), ')')) {
      url.remove_suffix(1);
    } else {
      break;
    }
  }
  return url;
}

// ---- Line classifiers -------------------------------------------------------------------------

bool isSeparatorCell(string_view cell) {
  if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
  if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
  return !cell.empty() && cell.find_first_not_of('-') == npos;
}

// "^\h*\|?\h*:?-{3,}:?\h*\|" at the start of one line.
bool isSeparatorRowStart(string_view line) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size()) {
      size_t next = i;
      if (!text::isWhitespace(text::nextCodePoint(line, next))) break;
      i = next;
    }
  };
  skipBlanks();
  if (i < line.size() && line[i] == '|') ++i;
  skipBlanks();
  if (i < line.size() && line[i] == ':') ++i;
  const size_t dashes = i;
  while (i < line.size() && line[i] == '-') ++i;
  // Stricter than `isSeparatorCell`, which accepts a single dash; here three are needed before the
  // line counts.
  if (i - dashes < 3) return false;
  if (i < line.size() && line[i] == ':') ++i;
  skipBlanks();
  // The bar after the dashes is required, so a plain "---" does not pass as a table.
  return i < line.size() && line[i] == '|';
}

// ---- Writers' helpers -------------------------------------------------------------------------

void appendEscaped(string& out, string_view s) {
  // Works byte by byte, as the four characters are ASCII and cannot occur inside a longer UTF-8
  // character. The double quote is replaced because the same function fills the `href` and `class`
  // attributes.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// The tags close in the reverse of the order they open in, so they nest properly whatever mix of
// styles the span has.
void appendSpanHTML(string& out, const Span& span) {
  if (span.link) {
    out += "<a href=\"";
    appendEscaped(out, *span.link);
    out += "\">";
  }
  if (span.bold) out += "<b>";
  if (span.italic) out += "<i>";
  if (span.code) out += "<code>";
  appendEscaped(out, span.text);
  if (span.code) out += "</code>";
  if (span.italic) out += "</i>";
  if (span.bold) out += "</b>";
  if (span.link) out += "</a>";
}

// Keeps what a reader sees of a line: markers go, and a link leaves its label without the target.
string spanTexts(string_view line) {
  string out;
  for (const Span& span : spans(line)) out += span.text;
  return out;
}

// Gathers several lambdas into one overloaded call for `std::visit`. A block type that no lambda
// accepts stops the build, so a new type has to be handled in each writer.
template <class... F>
struct Visitor : F... {
  using F::operator()...;
};
template <class... F>
Visitor(F...) -> Visitor<F...>;

}  // namespace

// ---- Inline reader ----------------------------------------------------------------------------

const Regex& tokenRegex() {
  // The leftmost match wins, so a code span or URL that starts first swallows the markers inside
  // it. An asterisk counts as italic when it touches text on one side and has no word character or
  // asterisk on the other; in "2*3" and "2 * 3" it stays literal. The possessive "++" keeps a long
  // run of address characters without "@" from being retried at each shorter length. New
  // alternatives must be matched in `Group`.
  static const Regex regex(
      "(?<code>`[^`\\n]+`)"
      "|(?<url>https?://[^\\s<>\"]+)"
      "|(?<email>(?<![\\w.%+-])[A-Za-z0-9._%+-]++@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}(?![\\w-]))"
      "|(?<bold>\\*\\*)"
      "|(?<italic>(?<![\\w*])\\*(?=[^\\s*])|(?<=[^\\s*])\\*(?![\\w*]))");
  return regex;
}

std::vector<Span> spans(string_view line) {
  const Tokens tokens = tokenize(line);
  // An odd marker of either kind loses its last occurrence, which then stays literal.
  std::vector<bool> active(tokens.list.size(), true);
  // Pairs are found by counting: "**a** b**" has three bold markers, so the third is switched off
  // and shows as two asterisks. Without this, an unclosed marker would style the rest of the line.
  for (Tok marker : {Tok::bold, Tok::italic}) {
    size_t count = 0;
    size_t last = 0;
    for (size_t i = 0; i < tokens.list.size(); ++i) {
      if (tokens.list[i].kind == marker) {
        ++count;
        last = i;
      }
    }
    if (count % 2 == 1) active[last] = false;
  }

  std::vector<Span> out;
  size_t cursor = 0;
  bool bold = false;
  bool italic = false;
  for (size_t i = 0; i < tokens.list.size(); ++i) {
    // The cursor does not move past an inactive marker, so its characters go out with the next
    // plain piece.
    if (!active[i]) continue;
    const Token& t = tokens.list[i];
    emitPlain(out, line.substr(cursor, t.begin - cursor), bold, italic);
    cursor = t.end;
    const string_view match = line.substr(t.begin, t.end - t.begin);
    switch (t.kind) {
      case Tok::bold:
        bold = !bold;
        break;
      case Tok::italic:
        italic = !italic;
        break;
      case Tok::code:
        // Takes off one backtick at each end; the expression guarantees at least one character
        // between them.
        out.push_back(Span{string(match.substr(1, match.size() - 2)), bold, italic, true, {}});
        break;
      case Tok::mdlink: {
        // A label holds no "]", so the first "](" is the border. In "[ab](T)" it is at 3: the
        // label is the 2 bytes from 1, and the target is 7 - 3 - 3 = 1 byte from 5.
        const size_t close = match.find("](");
        out.push_back(Span{string(match.substr(1, close - 1)), bold, italic, false,
                           string(match.substr(close + 2, match.size() - close - 3))});
        break;
      }
      case Tok::url: {
        const string_view url = stripURL(match);
        if (!url.empty()) out.push_back(Span{string(url), bold, italic, false, string(url)});
        // Puts the cursor behind the shortened URL rather than the match, so the punctuation taken
        // off returns as plain text.
        cursor = t.begin + url.size();
        break;
      }
      case Tok::email:
        out.push_back(Span{string(match), bold, italic, false, "mailto:" + string(match)});
        break;
    }
  }
  if (tokens.cut) {
    // Between the cursor and the cut there may still be text, such as punctuation taken off a URL
    // or an inactive marker. The `min` keeps the unsigned subtraction from wrapping; everything
    // after the cut goes out unstyled in one span.
    emitPlain(out, line.substr(cursor, *tokens.cut - std::min(cursor, *tokens.cut)), bold, italic);
    cursor = std::max(cursor, *tokens.cut);
    if (cursor < line.size())
      out.push_back(Span{string(line.substr(cursor)), false, false, false, {}});
  } else {
    emitPlain(out, line.substr(cursor), bold, italic);
  }
  return out;
}

// Works on lines, not blocks, so URLs inside fenced code are listed as well, while those in inline
// code are not. Repeated URLs are kept, in text order.
std::vector<string> linkURLs(string_view text) {
  std::vector<string> out;
  for (string_view line : splitLines(text)) {
    for (Span& span : spans(line)) {
      if (span.link && !startsWith(*span.link, "mailto:")) out.push_back(std::move(*span.link));
    }
  }
  return out;
}

bool hasStructure(string_view text) {
  for (string_view line : splitLines(text)) {
    // The line tests come first because they are cheap; the searches over the whole text run only
    // when no line decided it. Despite its name, `numberedListItem` also accepts bullets.
    if (numberedListItem(line) || heading(line) || fence(line) || isSeparatorRowStart(line)) {
      return true;
    }
  }
  // Runs of bold and code spans end at the next "*" or backtick, so these searches are linear;
  // a search that runs out of time finds nothing.
  static const Regex boldOrCode("\\*\\*[^*\\n]+\\*\\*|`[^`\\n]+`");
  const RegexText rt(text);
  const Regex::FindResult found = boldOrCode.find(rt, 0, Regex::timeLimitFor(rt.utf16().size()));
  if (found.match) return true;
  // The whole text can be searched at once, since neither a label nor a target runs across a line
  // end. A bare URL has no label and is not structure here.
  return LinkFinder(text).next(0).has_value();
}

// ---- Line classifiers -------------------------------------------------------------------------

std::optional<Fence> fence(string_view line) {
  const size_t spaces = line.find_first_not_of(' ');
  // More than three leading spaces make no fence; a line of spaces alone is measured by its full
  // length.
  if ((spaces == npos ? line.size() : spaces) > 3) return std::nullopt;
  const string_view t = trim(line);
  char c = 0;
  if (startsWith(t, "```")) {
    c = '`';
  } else if (startsWith(t, "~~~")) {
    c = '~';
  } else {
    return std::nullopt;
  }
  size_t run = t.find_first_not_of(c);
  if (run == npos) run = t.size();
  const string_view rest = trim(t.substr(run));
  // A further backtick on the line means inline code: "```a```" opens no block. Tildes have no
  // such rule.
  if (c == '`' && rest.find('`') != npos) return std::nullopt;
  // The whole run is kept as the marker, because `blocks` accepts a closing fence only when it is
  // at least as long.
  Fence out{string(t.substr(0, run)), std::nullopt};
  // Only the first word after the marker names the language: "```cpp demo" gives "cpp".
  if (!rest.empty()) out.language = string(rest.substr(0, rest.find(' ')));
  return out;
}

bool isRule(string_view line) {
  char mark = 0;
  int count = 0;
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    if (mark == 0) {
      // The first mark fixes the character and the others must equal it: "- - -" and "***" are
      // rules, while "-*-" and "--" are not.
      if (c != '-' && c != '*' && c != '_') return false;
      mark = c;
    } else if (c != mark) {
      return false;
    }
    ++count;
  }
  return count >= 3;
}

std::optional<HeadingLine> heading(string_view line) {
  const string_view t = trim(line);
  if (!startsWith(t, "#")) return std::nullopt;
  size_t level = t.find_first_not_of('#');
  if (level == npos) level = t.size();
  // One to six hashes make a heading.
  if (level >= 7) return std::nullopt;
  const string_view rest = t.substr(level);
  // The space after the hashes is required, so "#tag" stays ordinary text.
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  string_view body = trim(rest);
  // A closing run of hashes goes with the white space before it; a backward scan, because
  // "\s+#+$" retried at every blank of a long line is quadratic.
  if (endsWith(body, "#")) {
    size_t hashes = body.size();
    while (hashes > 0 && body[hashes - 1] == '#') --hashes;
    size_t blank = hashes;
    while (blank > 0) {
      size_t start = 0;
      if (!text::isWhitespaceOrNewline(previousCodePoint(body, blank, start))) break;
      blank = start;
    }
    // The hashes go only when white space stands before them. In "Title ##" `hashes` is 6 and
    // `blank` 5, leaving "Title"; in "C#" both are 1 and the text is kept.
    if (blank < hashes) body = body.substr(0, blank);
  }
  if (body.empty()) return std::nullopt;
  return HeadingLine{static_cast<int>(level), string(body)};
}

std::optional<std::vector<string>> cells(string_view line) {
  string_view t = trim(line);
  if (t.find('|') == npos) return std::nullopt;
  // One outer bar on each side is a border, not a divider: "| a | b |" gives two cells. An empty
  // cell inside is kept, so "a||b" gives three.
  if (startsWith(t, "|")) t.remove_prefix(1);
  if (endsWith(t, "|")) t.remove_suffix(1);
  std::vector<string> out;
  size_t start = 0;
  while (true) {
    const size_t bar = t.find('|', start);
    // The last cell is added before the loop ends, so a line with a bar always gives at least one
    // cell.
    out.emplace_back(trim(t.substr(start, bar == npos ? npos : bar - start)));
    if (bar == npos) break;
    start = bar + 1;
  }
  return out;
}

bool isTableSeparator(string_view line) {
  if (line.find('-') == npos) return false;
  const auto parts = cells(line);
  // A bar is needed as well as a dash, since `cells` gives nothing without one; a plain "---"
  // therefore remains a rule.
  if (!parts || parts->empty()) return false;
  return std::all_of(parts->begin(), parts->end(),
                     [](const string& cell) { return isSeparatorCell(cell); });
}

std::optional<ListItemLine> numberedListItem(string_view line) {
  int indent = 0;
  size_t i = 0;
  for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
    // A tab counts as four columns wherever it stands. `blocks` compares these widths to find the
    // depth.
    indent += line[i] == '\t' ? 4 : 1;
  }
  const string_view r = line.substr(i);
  if (r.empty()) return std::nullopt;
  size_t at = 0;
  // Read as a code point because "•" takes several bytes in UTF-8; `at` then points behind the
  // whole character.
  const char32_t first = text::nextCodePoint(r, at);
  if (first == U'-' || first == U'*' || first == U'+' || first == U'•') {
    // Without the space the line is no bullet: "**bold**" and "-5" fall through to the number test
    // and fail there, having no leading digit.
    if (at < r.size() && r[at] == ' ') {
      const string_view body = trim(r.substr(at + 1));
      if (body.empty()) return std::nullopt;
      return ListItemLine{false, indent, string(body), std::nullopt};
    }
  }
  size_t digitsEnd = 0;
  int digits = 0;
  while (digitsEnd < r.size()) {
    size_t next = digitsEnd;
    if (!text::hasNumericValue(text::nextCodePoint(r, next))) break;
    digitsEnd = next;
    // At most three digits, so a sentence that begins with a year such as "2024. " is not taken
    // for a list item.
    if (++digits > 3) return std::nullopt;
  }
  // Also makes sure that the two bytes read next, the mark and the space, exist.
  if (digits == 0 || digitsEnd + 1 >= r.size()) return std::nullopt;
  if ((r[digitsEnd] != '.' && r[digitsEnd] != ')') || r[digitsEnd + 1] != ' ') return std::nullopt;
  const string_view body = trim(r.substr(digitsEnd + 2));
  if (body.empty()) return std::nullopt;
  std::optional<int> number;
  const string_view run = r.substr(0, digitsEnd);
  int value = 0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  // Numerals other than ASCII digits pass the test above but not `from_chars`; the item is then
  // ordered with no number. For "12) x" `digitsEnd` is 2, the body starts at byte 4 and the number
  // is 12.
  if (ec == std::errc{} && end == run.data() + run.size()) number = value;
  return ListItemLine{true, indent, string(body), number};
}

// ---- Block reader -----------------------------------------------------------------------------

std::vector<Block> blocks(string_view text) {
  const std::vector<string_view> lines = splitLines(text);
  std::vector<Block> out;
  out.reserve(lines.size() / 2 + 1);
  // At most one of paragraph, list and quote is open at a time: each branch flushes the others
  // before it adds its own line. This keeps the blocks in text order.
  std::vector<string> paragraph;
  std::vector<Item> items;
  std::vector<int> indents;
  std::vector<string> quote;
  auto flushParagraph = [&] {
    // The vector is moved into the block, and the `clear` below brings it back to a known empty
    // state for the next paragraph.
    if (!paragraph.empty()) out.emplace_back(block::Paragraph{std::move(paragraph)});
    paragraph.clear();
  };
  auto flushList = [&] {
    if (!items.empty()) out.emplace_back(block::List{std::move(items)});
    items.clear();
    indents.clear();
  };
  // Empty lines at the end of a quote are dropped, so a lone ">" makes no block; those between
  // quoted lines stay.
  auto flushQuote = [&] {
    while (!quote.empty() && quote.back().empty()) quote.pop_back();
    if (!quote.empty()) out.emplace_back(block::Quote{std::move(quote)});
    quote.clear();
  };

  size_t i = 0;
  while (i < lines.size()) {
    const string_view line = lines[i];
    // Tested before everything else, and the body is consumed here, so headings, bars or blank
    // lines inside code are never read as Markdown.
    if (const auto opening = fence(line)) {
      flushParagraph();
      flushList();
      flushQuote();
      const char c = opening->marker.front();
      string body;
      bool closed = false;
      bool firstLine = true;
      ++i;
      for (; i < lines.size(); ++i) {
        const string_view t = trim(lines[i]);
        // The closing line must begin with the full opening marker and hold nothing but that
        // character: "```" does not end a block opened with four backticks, but five do.
        if (startsWith(t, opening->marker) && t.find_first_not_of(c) == npos) {
          closed = true;
          ++i;
          break;
        }
        // A flag, not a test for an empty body: when the code begins with an empty line, the body
        // is still empty at the second line and its newline would be lost.
        if (!firstLine) body += '\n';
        body.append(lines[i]);
        firstLine = false;
      }
      // An unclosed fence takes the rest of the text as code, with `closed` false.
      out.emplace_back(block::Code{opening->language, std::move(body), closed});
      continue;
    }
    const string_view t = trim(line);
    if (t.empty()) {
      // The list is deliberately not flushed, so items separated by blank lines stay in one list
      // and keep their numbering.
      flushParagraph();
      flushQuote();
      ++i;
      continue;
    }
    if (t.front() == '>') {
      flushParagraph();
      flushList();
      // One ">" is removed per line; a second one stays as text.
      quote.emplace_back(trim(t.substr(1)));
      ++i;
      continue;
    }
    // From here on the line has no ">" and ends an open quote, even without a blank line between.
    flushQuote();
    // Must come before the list test, or "* * *" would be read as a bullet with the text "* *".
    if (isRule(line)) {
      flushParagraph();
      flushList();
      out.emplace_back(block::Rule{});
      ++i;
      continue;
    }
    if (auto h = heading(line)) {
      flushParagraph();
      flushList();
      out.emplace_back(block::Heading{h->level, std::move(h->text)});
      ++i;
      continue;
    }
    // The separator line is what makes a table, so a sentence with a bar in it stays a paragraph.
    // The column counts of the two lines are not compared.
    if (auto header = cells(line);
        header && header->size() >= 2 && i + 1 < lines.size() && isTableSeparator(lines[i + 1])) {
      flushParagraph();
      flushList();
      block::Table table{std::move(*header), {}};
      i += 2;
      for (; i < lines.size() && !trim(lines[i]).empty(); ++i) {
        auto row = cells(lines[i]);
        // The table ends at a blank line or at the first line without a bar, which the outer loop
        // then reads as a block of its own.
        if (!row) break;
        table.rows.push_back(std::move(*row));
      }
      out.emplace_back(std::move(table));
      continue;
    }
    if (auto item = numberedListItem(line)) {
      flushParagraph();
      // `indents` holds the indentation of each open level, with one column of tolerance. Indents
      // 0, 2, 4, 2 give depths 0, 1, 2, 1: the last drops the 4 because 2 < 3 and stays at the 2.
      // The first item is depth 0 however far it is indented, and the bottom entry is never
      // removed.
      if (indents.empty()) {
        indents.push_back(item->indent);
      } else if (item->indent > indents.back() + 1) {
        indents.push_back(item->indent);
      } else {
        while (indents.size() > 1 && item->indent < indents.back() - 1) indents.pop_back();
      }
      items.push_back(Item{item->ordered, static_cast<int>(indents.size()) - 1,
                           std::move(item->text), item->number});
      ++i;
      continue;
    }
    if (!items.empty()) {
      // An indented line continues the last item, even after a blank line; one without indentation
      // closes the list and begins a paragraph.
      if (paragraph.empty() && (line.front() == ' ' || line.front() == '\t')) {
        items.back().text += ' ';
        items.back().text.append(t);
        ++i;
        continue;
      }
      flushList();
    }
    paragraph.emplace_back(t);
    ++i;
  }
  flushParagraph();
  flushList();
  flushQuote();
  return out;
}

// ---- Writers ----------------------------------------------------------------------------------

string Run::text() const {
  string out;
  for (const Span& span : spans) out += span.text;
  return out;
}

std::vector<Range> Run::bold() const {
  std::vector<Range> out;
  // Offsets and lengths are in UTF-16 units, not bytes: after a plain "a", a bold character
  // outside the basic plane gives the range 1, 2. Neighbouring bold spans are not merged.
  size_t offset = 0;
  for (const Span& span : spans) {
    const size_t length = text::utf16Length(span.text);
    if (span.bold) out.push_back(Range{offset, length});
    offset += length;
  }
  return out;
}

string inlineHTML(string_view line) {
  string out;
  for (const Span& span : spans(line)) appendSpanHTML(out, span);
  return out;
}

string listHTML(const std::vector<Item>& items) {
  // `open` holds one entry per list not yet closed. An item's "</li>" is held back until the next
  // item of its level or the end of its list, because a deeper list has to stand inside the item
  // above it.
  struct Level {
    bool ordered;
    bool itemOpen;
  };
  std::vector<Level> open;
  string out;
  auto closeInnermost = [&] {
    if (open.back().itemOpen) out += "</li>";
    out += open.back().ordered ? "</ol>\n" : "</ul>\n";
    open.pop_back();
  };
  for (const Item& item : items) {
    // The number of lists that must be open for this item: depth 0 needs one. A negative depth
    // counts as 0.
    const size_t target = static_cast<size_t>(std::max(item.depth, 0)) + 1;
    while (open.size() > target) closeInnermost();
    if (open.size() == target) {
      // Switching between bullets and numbers at one depth ends that list; the loop below opens
      // one of the other kind in its place.
      if (open.back().ordered != item.ordered) {
        closeInnermost();
      } else if (open.back().itemOpen) {
        out += "</li>\n";
        open.back().itemOpen = false;
      }
    }
    while (open.size() < target) {
      out += item.ordered ? "<ol" : "<ul";
      // Just the list that holds the item gets a start number, and 1 is left out as the default.
      // Later items are numbered by the reader of the HTML, whatever was written.
      if (open.size() + 1 == target && item.ordered && item.number && *item.number >= 2) {
        out += " start=\"" + std::to_string(*item.number) + "\"";
      }
      out += ">\n";
      open.push_back(Level{item.ordered, false});
    }
    out += "<li>";
    out += inlineHTML(item.text);
    open.back().itemOpen = true;
  }
  while (!open.empty()) closeInnermost();
  return out;
}

string html(string_view text) {
  string out;
  // Lines are parted by "<br>". With `emptyAsBreak`, used for quotes, an empty line adds a break
  // of its own, so the gap between two quoted passages remains visible.
  auto appendLines = [&](const std::vector<string>& lines, bool emptyAsBreak) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += "<br>\n";
      if (emptyAsBreak && lines[i].empty()) {
        out += "<br>";
      } else {
        out += inlineHTML(lines[i]);
      }
    }
  };
  for (const Block& b : blocks(text)) {
    std::visit(Visitor{
                   [&](const block::Heading& h) {
                     // Headings move one level down and stop at 6: level 1 becomes "h2", and both
                     // 5 and 6 become "h6".
                     const string n = std::to_string(std::min(h.level + 1, 6));
                     out += "<h" + n + ">" + inlineHTML(h.text) + "</h" + n + ">\n";
                   },
                   [&](const block::Paragraph& p) {
                     out += "<p>";
                     appendLines(p.lines, false);
                     out += "</p>\n";
                   },
                   [&](const block::List& l) { out += listHTML(l.items); },
                   [&](const block::Code& c) {
                     out += "<pre><code";
                     if (c.language) {
                       out += " class=\"language-";
                       appendEscaped(out, *c.language);
                       out += "\"";
                     }
                     out += ">";
                     // Escaped but not passed through `inlineHTML`, so asterisks and backticks in
                     // code stay as written.
                     appendEscaped(out, c.text);
                     out += "</code></pre>\n";
                   },
                   [&](const block::Quote& q) {
                     out += "<blockquote>";
                     appendLines(q.lines, true);
                     out += "</blockquote>\n";
                   },
                   [&](const block::Table& t) {
                     out += "<table>\n<tr>";
                     for (const string& cell : t.header) out += "<th>" + inlineHTML(cell) + "</th>";
                     out += "</tr>\n";
                     for (const auto& row : t.rows) {
                       out += "<tr>";
                       for (const string& cell : row) out += "<td>" + inlineHTML(cell) + "</td>";
                       out += "</tr>\n";
                     }
                     out += "</table>\n";
                   },
                   [&](const block::Rule&) { out += "<hr>\n"; },
               },
               b);
  }
  return out;
}

std::vector<std::optional<int>> numbers(const std::vector<Item>& items) {
  std::map<int, int> counters;
  std::vector<std::optional<int>> out;
  out.reserve(items.size());
  for (const Item& item : items) {
    // Forgets the counters of deeper levels, so each sub-list starts afresh: ordered items at
    // depths 0, 1, 1, 0, 1 show 1, 1, 2, 2, 1.
    counters.erase(counters.upper_bound(item.depth), counters.end());
    if (!item.ordered) {
      // A bullet ends the run at its own depth, so the next numbered item there starts again.
      counters.erase(item.depth);
      out.push_back(std::nullopt);
      continue;
    }
    int shown = 1;
    if (const auto it = counters.find(item.depth); it != counters.end()) {
      // A counter only grows by one per item; saturate rather than overflow.
      shown = it->second < INT32_MAX ? it->second + 1 : it->second;
    } else if (item.number && *item.number >= 2) {
      // A written number matters for the first item of a run alone: "3.", "3.", "7." show 3, 4, 5.
      shown = *item.number;
    }
    counters[item.depth] = shown;
    out.push_back(shown);
  }
  return out;
}

string stripInline(string_view line) {
  string out;
  for (const Span& span : spans(line)) {
    out += span.text;
    if (!span.link) continue;
    string_view shown = *span.link;
    if (startsWith(shown, "mailto:")) shown.remove_prefix(7);
    // The target is added in brackets only when it says more than the text, so a bare URL or an
    // email address is not written twice.
    if (shown != span.text) {
      out += " (";
      out += shown;
      out += ")";
    }
  }
  return out;
}

string plain(string_view text) {
  std::vector<string> lines;
  bool first = true;
  for (const Block& b : blocks(text)) {
    // An empty entry becomes the blank line between two blocks; none stands before the first.
    if (!first) lines.emplace_back();
    first = false;
    std::visit(Visitor{
                   [&](const block::Heading& h) { lines.push_back(stripInline(h.text)); },
                   [&](const block::Paragraph& p) {
                     for (const string& l : p.lines) lines.push_back(stripInline(l));
                   },
                   [&](const block::Quote& q) {
                     for (const string& l : q.lines) lines.push_back(stripInline(l));
                   },
                   [&](const block::List& l) {
                     const auto shown = numbers(l.items);
                     for (size_t i = 0; i < l.items.size(); ++i) {
                       // Two spaces for each level of depth, then the number from `numbers` or a
                       // dash.
                       string line(static_cast<size_t>(std::max(l.items[i].depth, 0)) * 2, ' ');
                       line += shown[i] ? std::to_string(*shown[i]) + "." : "-";
                       line += ' ';
                       line += stripInline(l.items[i].text);
                       lines.push_back(std::move(line));
                     }
                   },
                   [&](const block::Code& c) { lines.push_back(c.text); },
                   [&](const block::Table& t) {
                     auto row = [&](const std::vector<string>& cellTexts) {
                       string line;
                       for (size_t i = 0; i < cellTexts.size(); ++i) {
                         if (i > 0) line += '\t';
                         line += stripInline(cellTexts[i]);
                       }
                       lines.push_back(std::move(line));
                     };
                     row(t.header);
                     for (const auto& r : t.rows) row(r);
                   },
                   [&](const block::Rule&) { lines.emplace_back("\u2014\u2014\u2014"); },
               },
               b);
  }
  string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Unlike `plain`, this leaves out what the writer would add: list marks, link targets, rules and
// the blank lines between blocks.
string visibleText(string_view text) {
  std::vector<string> lines;
  for (const Block& b : blocks(text)) {
    std::visit(Visitor{
                   [&](const block::Heading& h) { lines.push_back(spanTexts(h.text)); },
                   [&](const block::Paragraph& p) {
                     for (const string& l : p.lines) lines.push_back(spanTexts(l));
                   },
                   [&](const block::Quote& q) {
                     for (const string& l : q.lines) lines.push_back(spanTexts(l));
                   },
                   [&](const block::List& l) {
                     for (const Item& item : l.items) lines.push_back(spanTexts(item.text));
                   },
                   [&](const block::Code& c) { lines.push_back(c.text); },
                   [&](const block::Table& t) {
                     auto row = [&](const std::vector<string>& cellTexts) {
                       string line;
                       for (size_t i = 0; i < cellTexts.size(); ++i) {
                         if (i > 0) line += ' ';
                         line += spanTexts(cellTexts[i]);
                       }
                       lines.push_back(std::move(line));
                     };
                     row(t.header);
                     for (const auto& r : t.rows) row(r);
                   },
                   [&](const block::Rule&) {},
               },
               b);
  }
  string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<Run> runs(string_view text) {
  std::vector<Run> out;
  const std::vector<Block> all = blocks(text);
  for (size_t b = 0; b < all.size(); ++b) {
    // Marks the first run of each block after the first, so the space between blocks is carried by
    // a flag instead of an empty run. A rule gives no run, yet the block behind a leading rule
    // still has its gap.
    const bool gap = b > 0;
    std::visit(
        Visitor{
            [&](const block::Rule&) {},
            [&](const block::Heading& h) {
              out.push_back(Run{Run::Kind::heading(h.level), 0, spans(h.text), gap});
            },
            [&](const block::Paragraph& p) {
              for (size_t i = 0; i < p.lines.size(); ++i) {
                out.push_back(Run{Run::Kind::paragraph(), 0, spans(p.lines[i]), gap && i == 0});
              }
            },
            [&](const block::Quote& q) {
              for (size_t i = 0; i < q.lines.size(); ++i) {
                out.push_back(Run{Run::Kind::quote(), 0, spans(q.lines[i]), gap && i == 0});
              }
            },
            [&](const block::List& l) {
              const auto shown = numbers(l.items);
              for (size_t i = 0; i < l.items.size(); ++i) {
                const Run::Kind kind =
                    shown[i] ? Run::Kind::number(*shown[i]) : Run::Kind::bullet();
                out.push_back(Run{kind, l.items[i].depth, spans(l.items[i].text), gap && i == 0});
              }
            },
            [&](const block::Code& c) {
              // The whole block is one run with one code span, newlines included, and its text is
              // not searched for inline markers.
              out.push_back(Run{Run::Kind::code(), 0, {Span{c.text, false, false, true, {}}}, gap});
            },
            [&](const block::Table& t) {
              auto row = [&](const std::vector<string>& cellTexts, bool header, bool first) {
                // A row becomes a paragraph run whose cells are parted by tab spans. Header cells
                // are made bold on top of their own styles, and only the header row can carry the
                // gap, so the rows stay together.
                Run run{Run::Kind::paragraph(), 0, {}, first};
                for (size_t i = 0; i < cellTexts.size(); ++i) {
                  if (i > 0) run.spans.push_back(Span{"\t", header, false, false, {}});
                  for (Span& s : spans(cellTexts[i])) {
                    if (header) s.bold = true;
                    run.spans.push_back(std::move(s));
                  }
                }
                out.push_back(std::move(run));
              };
              row(t.header, true, gap);
              for (const auto& r : t.rows) row(r, false, false);
            },
        },
        all[b]);
  }
  return out;
}

}  // namespace kelvo::PolishMarkdown
