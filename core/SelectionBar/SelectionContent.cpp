/*
 * Sorts a selected text into one kind by trying the narrowest reading first. The filter runs
 * before anything else; then a short single-line text is tested as an e-mail address, a web
 * address and a phone number, and the first match returns at once. What is left is scored line by
 * line as code, and text that neither scores enough nor holds an error line becomes prose, with
 * its language attached when the recogniser is confident. The pattern searches run under a time
 * limit derived from the text's length, so a slow match ends as "no match" instead of stalling the
 * caller. Apart from the static patterns, no state is kept between calls.
 */
#include "SelectionBar/SelectionContent.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Clips.h"
#include "Platform/DataDetector.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {
namespace {

bool isBlankOrTab(char32_t c) {
  return c == U' ' || c == U'\t';
}

// The lines of `text` split at every line-break scalar, empty lines dropped, at most `limit`.
std::vector<std::string_view> nonEmptyLines(std::string_view text, std::size_t limit) {
  // The returned views point into `text`, so they live only as long as its storage. Two breaks in
  // a row leave an empty piece, which the `at > start` test drops without using up the limit.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size() && lines.size() < limit) {
    const std::size_t at = offset;
    if (text::isNewline(text::nextCodePoint(text, offset))) {
      if (at > start) lines.push_back(text.substr(start, at - start));
      start = offset;
    }
  }
  // A last line without a closing break is never pushed by the loop, so it is added here if the
  // limit still has room.
  if (lines.size() < limit && start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool isMultiLine(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size())
    if (text::isNewline(text::nextCodePoint(text, offset))) return true;
  return false;
}

// Counts the steps from white space into a word, so runs of spaces and spaces at the ends add
// nothing: "a  b " gives 2.
int countWords(std::string_view text) {
  int words = 0;
  bool inWord = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const bool space = text::isWhitespaceOrNewline(text::nextCodePoint(text, offset));
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// A search over outside text: linear budget, a time-out counts as no match.
bool found(const Regex& regex, std::string_view text) {
  const auto result = regex.find(text, Regex::timeLimitFor(text::utf16Length(text)));
  return result.match.has_value() && !result.timedOut;
}

// Case-sensitive on purpose of the score: a sentence opening with "If" does not match, while a
// line opening with "if" does. The closing `\b` keeps "format" from matching as "for".
const Regex& keywordsPattern() {
  static const Regex regex(
      "^\\s*(func|let|var|const|def|class|struct|enum|import|return|if|for|while|switch|case|"
      "public|private|static|fn|impl|package|#include|#import|SELECT|INSERT|UPDATE|guard|async|"
      "await)\\b");
  return regex;
}

// Most alternatives carry their own trailing space, so "git status" matches but "github" does not.
// There is no `\b` to rely on when adding a command.
const Regex& shellPattern() {
  static const Regex regex(
      "^\\s*(\\$ |% |❯ |sudo |git |npm |yarn |pnpm |brew |swift |cd |ls |cat |curl |docker |"
      "kubectl |python3? |pip |make )");
  return regex;
}

// One of `:`, white space or "(" must follow the word, so "TypeError: x" matches while "errors"
// and a bare "error" at the end of a line do not.
const Regex& errorLinePattern() {
  static const Regex regex(
      "^\\s*(error|fatal|warning|panic|exception|traceback|uncaught|segmentation fault|"
      "[A-Za-z]+(Error|Exception))\\b[:\\s(]",
      Regex::Options{.caseInsensitive = true});
  return regex;
}

// The dot in "doesn.t" and its siblings stands for any one character, which lets both the straight
// and the curly apostrophe match. The verbs are stems completed by the optional suffix group, for
// instance "sav" with "e" or "ing".
const Regex& issuePattern() {
  static const Regex regex(
      "\\b(bugs?|buggy|broken|breaks|crash(es|ed|ing)?|errors?|fail(s|ed|ing|ure)?|"
      "glitch(es|y)?|not (working|loading|syncing|showing|sending|updating|saving)|"
      "(doesn.t|does not|isn.t|is not|won.t|will not|didn.t|can.t|cannot|couldn.t) "
      "(work|load|sync|show|send|sav|log ?in|connect|open|see|find|updat)(e|s|es|ed|ing)?|"
      "stuck|wrong|missing|issue|problem|unable to|still (shows|showing|says)|duplicated?|"
      "disappeared)\\b",
      Regex::Options{.caseInsensitive = true});
  return regex;
}

const Regex& emailPattern() {
  // Matched against the whole text (`matchWhole`), so no anchors: a "$" would let a final line
  // terminator through.
  static const Regex regex("(?:mailto:)?([A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,})",
                           Regex::Options{.caseInsensitive = true});
  return regex;
}

bool isFileExtension(std::string_view part) {
  static constexpr std::array<std::string_view, 37> extensions{
      "md",    "txt", "png", "jpg",  "jpeg", "gif",  "pdf",  "swift", "js",   "ts",
      "tsx",   "jsx", "py",  "rb",   "go",   "rs",   "json", "yml",   "yaml", "html",
      "css",   "csv", "zip", "dmg",  "app",  "mov",  "mp4",  "mp3",   "heic", "sh",
      "plist", "log", "doc", "docx", "xls",  "xlsx", "key"};
  return std::find(extensions.begin(), extensions.end(), part) != extensions.end();
}

// Strips the punctuation that running text puts around an address: "(example.com)." becomes
// "example.com".
bool isLinkTrimmed(char32_t c) {
  return c == U'<' || c == U'>' || c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'"' ||
         c == U'\'' || c == U'.' || c == U',' || c == U';';
}

// Every code point of `text` passes `predicate`.
template <typename Predicate>
bool allCodePoints(std::string_view text, Predicate predicate) {
  std::size_t offset = 0;
  while (offset < text.size())
    if (!predicate(text::nextCodePoint(text, offset))) return false;
  return true;
}

// A bare host name turned into "https://" and the text; nothing when it is no host.
std::optional<std::string> bareHostCandidate(std::string_view candidate, const std::string& lower) {
  const std::size_t slash = lower.find('/');
  std::string_view host = std::string_view(lower).substr(0, slash);
  if (host.empty()) {
    // The first non-empty piece when split at "/".
    std::size_t begin = lower.find_first_not_of('/');
    // An empty candidate, or one made of slashes alone, has no piece that could be a host.
    if (begin == std::string::npos) return std::nullopt;
    host = std::string_view(lower).substr(begin, lower.find('/', begin) - begin);
  }
  if (host.find('.') == std::string_view::npos || host.front() == '.') return std::nullopt;
  std::string_view top = host;
  while (!top.empty() && top.back() == '.') top.remove_suffix(1);
  // When no dot is left, `rfind` returns npos and adding 1 wraps to 0, which keeps the whole
  // remainder as the last label.
  top = top.substr(top.rfind('.') + 1);
  // The last label must be 2 to 12 letters. This turns away numbers and versions: "v1.2" ends in a
  // label of one character, and "3.14" ends in two characters that are not letters.
  const std::size_t topLength = text::graphemeCount(top);
  if (topLength < 2 || topLength > 12) return std::nullopt;
  if (!allCodePoints(top, [](char32_t c) { return text::isLetter(c); })) return std::nullopt;
  // Without a path, or with just a closing slash, a name ending in a known extension is taken for
  // a file: "notes.txt" is refused, "notes.txt/a" goes on to the next test.
  if (lower.size() <= host.size() + 1 && isFileExtension(top)) return std::nullopt;
  // The check covers the whole host, so an "@" or a ":" in it ends the attempt. An address with a
  // port therefore needs its scheme written out.
  if (!allCodePoints(host, [](char32_t c) {
        return text::isLetter(c) || text::isNumber(c) || c == U'.' || c == U'-';
      }))
    return std::nullopt;
  return "https://" + std::string(candidate);
}

// The bytes a host keeps as they are in its encoded form; others (non-ASCII) are escaped.
constexpr url::AllowedBytes kHostBytes{"-._~!$&'()*+,;=:[]%"};

}  // namespace

std::string_view toString(SelectionKind kind) {
  switch (kind) {
    case SelectionKind::link:
      return "link";
    case SelectionKind::email:
      return "email";
    case SelectionKind::phone:
      return "phone";
    case SelectionKind::code:
      return "code";
    case SelectionKind::prose:
      return "prose";
  }
  return "prose";
}

// Compares against `toString`, so the spellings live in one place and the match is exact,
// including case. A new kind must also be added to this list, or its name will not be read back.
std::optional<SelectionKind> selectionKindFromString(std::string_view raw) {
  for (SelectionKind kind : {SelectionKind::link, SelectionKind::email, SelectionKind::phone,
                             SelectionKind::code, SelectionKind::prose})
    if (toString(kind) == raw) return kind;
  return std::nullopt;
}

// The stored flag is tested first, so the pattern search over the full text is skipped for text
// already known to hold an error line.
bool SelectionContent::looksLikeIssue() const {
  return looksLikeError || IssueSignals::matches(text);
}

// The checks run from cheap to costly: the secret detector comes last and sees only trimmed text
// whose length is already within bounds.
bool SelectionFilter::accepts(std::string_view raw) {
  const std::string_view text = text::trimWhitespaceAndNewlines(raw);
  // Each character holds at least one byte: the byte size bounds the count cheaply.
  if (text.size() < 2) return false;
  const std::size_t length = text::graphemeCount(text);
  if (length < 2 || length > maxLength) return false;
  // Refuses selections made of punctuation or symbols alone, such as "--".
  if (!text::any(text, text::isLetterMarkOrNumber)) return false;
  return !SecretDetector::isSecret(text);
}

std::optional<std::string> SelectionClassifier::emailAddress(std::string_view text) {
  const auto result = emailPattern().matchWhole(text, Regex::timeLimitFor(text::utf16Length(text)));
  // Group 1 is the address without "mailto:", so callers get the same form whether or not the
  // prefix was selected.
  if (!result.match || result.timedOut || !result.match->groups[1]) return std::nullopt;
  const auto& range = *result.match->groups[1];
  return std::string(text.substr(range.begin, range.end - range.begin));
}

std::optional<std::pair<std::string, std::string>> SelectionClassifier::link(
    std::string_view text) {
  const std::string_view candidate = text::trim(text, isLinkTrimmed);
  const std::string lower = text::lowercased(candidate);
  std::string address;
  if (lower.starts_with("http://") || lower.starts_with("https://")) {
    // Any other scheme is refused before the bare host test. The search covers the whole text, so
    // a schemeless address with "://" inside its path or query is refused too.
    address = std::string(candidate);
  } else if (lower.find("://") != std::string::npos || lower.starts_with("mailto:")) {
    return std::nullopt;
  } else if (auto bare = bareHostCandidate(candidate, lower)) {
    address = std::move(*bare);
  } else {
    return std::nullopt;
  }
  const std::optional<url::Url> parsed = url::parse(address);
  if (!parsed || !parsed->scheme) return std::nullopt;
  const std::string scheme = text::lowercased(*parsed->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!parsed->host || parsed->host->empty()) return std::nullopt;
  std::string host = url::percentEncode(*parsed->host, kHostBytes);
  // "localhost" is the one host accepted without a dot, and only with a written scheme, because
  // the bare host test demands a dot.
  if (host.find('.') == std::string::npos && host != "localhost") return std::nullopt;
  if (host.size() >= 4 && text::equalsIgnoringCase(std::string_view(host).substr(0, 4), "www."))
    host.erase(0, 4);
  return std::pair{std::move(address), std::move(host)};
}

// Two tests must agree: the text may hold only digits and the usual separators, and the detector
// must find a number spanning all of it. "+1 (212) 555-0100" then gives "tel:+12125550100".
std::optional<std::pair<std::string, std::string>> SelectionClassifier::phone(
    std::string_view text, const std::string& region) {
  // libphonenumber reads no more than this many characters as a number.
  constexpr std::size_t kMaxPhoneCharacters = 250;
  // The byte size is compared first so that characters are counted only in text that is already
  // short.
  if (text.empty() || text.size() > kMaxPhoneCharacters * 4 ||
      text::graphemeCount(text) > kMaxPhoneCharacters)
    return std::nullopt;
  std::string digits;
  bool others = true;
  text::forEachGrapheme(text, [&](std::string_view character) {
    const char32_t first = text::firstCodePoint(character);
    if (text::isNumber(first)) {
      digits += character;
    } else if (character.size() != 1 ||
               std::string_view(" +-().").find(character[0]) == std::string_view::npos) {
      others = false;
    }
    return others;
  });
  const std::size_t digitCount = text::graphemeCount(digits);
  if (!others || digitCount < 7 || digitCount > 15) return std::nullopt;
  const auto numbers =
      dataDetection::phoneNumbers(text, region, dataDetection::PhoneLeniency::possible);
  // The match has to run from the first byte to the last, so the text must arrive trimmed;
  // `classify` sees to that.
  if (numbers.empty() || numbers.front().begin != 0 || numbers.front().end != text.size())
    return std::nullopt;
  std::string address = "tel:";
  // Separators are dropped from the address, but a leading "+" is kept because it marks a number
  // written with its country code.
  if (text.front() == '+') address += '+';
  address += digits;
  if (!url::parse(address)) return std::nullopt;
  return std::pair{std::move(address), std::string(text)};
}

std::optional<SelectionContent> SelectionClassifier::classify(std::string_view raw,
                                                              const Context& context) {
  if (!SelectionFilter::accepts(raw)) return std::nullopt;
  SelectionContent content;
  content.text = std::string(text::trimWhitespaceAndNewlines(raw));
  const std::string_view text = content.text;
  content.wordCount = countWords(text);

  // An e-mail or web address must be a single word, while a phone number may be written in up to
  // six groups. A lone word that is neither address still reaches the phone test.
  if (!isMultiLine(text) && content.wordCount <= 6) {
    if (content.wordCount == 1) {
      if (auto address = emailAddress(text)) {
        content.kind = SelectionKind::email;
        // The "mailto:" form is built before `address` is moved into `display`. If it does not
        // parse, the kind stays e-mail and `url` stays empty.
        const std::string mailto = "mailto:" + *address;
        if (url::parse(mailto)) content.url = mailto;
        content.display = std::move(*address);
        content.wordCount = 1;
        return content;
      }
      if (auto found = link(text)) {
        content.kind = SelectionKind::link;
        content.url = std::move(found->first);
        content.display = std::move(found->second);
        content.wordCount = 1;
        return content;
      }
    }
    if (auto found = phone(text, context.region)) {
      content.kind = SelectionKind::phone;
      content.url = std::move(found->first);
      content.display = std::move(found->second);
      return content;
    }
  }

  // An error line makes the text code whatever its score: "error: disk full" scores 0 and is still
  // classified as code.
  const bool errorLine = CodeSignals::hasErrorLine(text);
  if (CodeSignals::isCode(text) || errorLine) {
    content.kind = SelectionKind::code;
    content.looksLikeError = errorLine;
    return content;
  }
  content.kind = SelectionKind::prose;
  // One or two words are too little to guess a language from, so `language` stays empty. Longer
  // prose is judged by its first 1,000 characters, which bounds the work.
  if (content.wordCount >= 3) {
    const language::Recognizer& recognizer =
        context.recognizer ? context.recognizer : language::cld2Recognizer();
    const auto guess = recognizer(text::graphemePrefix(text, 1000));
    if (guess && guess->probability >= 0.6 && !guess->code.empty() &&
        guess->code != language::undetermined)
      content.language = guess->code;
  }
  return content;
}

bool CodeSignals::hasCall(std::string_view text) {
  // Equivalent to searching "[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*\([^()]*\)"
  // anywhere, in one pass: the dotted prefix is optional, so a match needs only a "(" after
  // an identifier whose next parenthesis is ")". The pattern itself backtracks quadratically
  // over a long run such as "a.a.a…".
  bool runHasLetter = false;  // the current run of [A-Za-z0-9_] holds a letter or "_"
  bool open = false;          // the last "(" followed an identifier and is not yet closed
  for (const char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (c == '(') {
      // Parentheses are handled before the run is updated, so "(" sees the run directly in front
      // of it. In "if (x)" the space has already ended the run and nothing matches; in "f(x)" it
      // has not.
      open = runHasLetter;
    } else if (c == ')') {
      if (open) return true;
      open = false;
    }
    // A digit neither starts nor ends a run that counts: "x2(" still follows an identifier, "2("
    // does not.
    if (letter) {
      runHasLetter = true;
    } else if (!digit) {
      runHasLetter = false;
    }
  }
  return false;
}

// Adds points for independent hints. The patterns and the indentation test need the raw line,
// while the tests on line ends need the trimmed one. "    return foo();" earns 2 for the keyword,
// 2 for the ending, 1 for the indent and 1 for the call: 6.
int CodeSignals::lineScore(std::string_view raw) {
  const std::string_view line = text::trim(raw, isBlankOrTab);
  int score = 0;
  if (found(keywordsPattern(), raw)) score += 2;
  if (found(shellPattern(), raw)) score += 3;
  if (line.ends_with("{") || line.ends_with("};") || line.ends_with(";") || line.ends_with("):") ||
      line.ends_with("=>") || line == "}")
    score += 2;
  static constexpr std::array<std::string_view, 7> operators{
      "->", "=>", "==", "!=", "&&", "||", "::"};
  // One point in total, however many operators the line holds.
  if (std::any_of(operators.begin(), operators.end(),
                  [&](std::string_view op) { return line.find(op) != std::string_view::npos; }))
    score += 1;
  if (raw.starts_with("    ") || raw.starts_with("\t")) score += 1;
  if (hasCall(line)) score += 1;
  if (line.find("</") != std::string_view::npos || (line.starts_with("<") && line.ends_with(">")))
    score += 2;
  return score;
}

bool CodeSignals::isCode(std::string_view text) {
  constexpr std::size_t kScoredLines = 40;
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  std::size_t offset = 0;
  // Blank lines are left out so that they do not pull down the average taken below.
  auto keep = [&](std::string_view line) {
    if (!line.empty() && !text::trim(line, isBlankOrTab).empty()) kept.push_back(line);
  };
  while (offset < text.size() && kept.size() < kScoredLines) {
    const std::size_t at = offset;
    if (text::isNewline(text::nextCodePoint(text, offset))) {
      keep(text.substr(start, at - start));
      start = offset;
    }
  }
  if (kept.size() < kScoredLines && start < text.size()) keep(text.substr(start));
  if (kept.empty()) return false;
  int score = 0;
  for (std::string_view line : kept) score += lineScore(line);
  // A single line needs at least 3 points, so one two-point hint is not enough: "let me know"
  // scores 2 and stays prose, while "foo();" scores 3 and is code.
  if (kept.size() == 1) return score > 2;
  // Several lines need an average of 1.5, so some plain lines are tolerated: scores of 2, 2, 2 and
  // 0 pass, 2, 2, 1 and 0 do not.
  return static_cast<double>(score) / static_cast<double>(kept.size()) >= 1.5;
}

// The text is cut into lines first because the pattern is anchored with "^" and is meant to match
// at the start of each line.
bool CodeSignals::hasErrorLine(std::string_view text) {
  for (std::string_view line : nonEmptyLines(text, 6))
    if (found(errorLinePattern(), line)) return true;
  return false;
}

bool IssueSignals::matches(std::string_view text) {
  return found(issuePattern(), text);
}

}  // namespace kelvo
