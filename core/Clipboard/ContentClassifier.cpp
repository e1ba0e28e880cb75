/*
 * Suggests at most one next action for a copied text. `classify` tries the recognisers in a fixed
 * order (link, parcel number, error, receipt, foreign language) and stops at the first that
 * passes; `action` tests one given kind, with lower thresholds for the last three. Errors and
 * receipts are scored by counting pattern matches on a text prepared once per score, with a time
 * limit on every search, and two line-based patterns are replaced by hand-written scans. The
 * resulting `NextAction` carries its data in a variant, from which its kind, title, icon and AI
 * action follow.
 */
#include "Clipboard/ContentClassifier.h"

#include <algorithm>
#include <set>

#include "ClaudeActions.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

// `nextActionKindFromString` compares with these strings, so a changed spelling here also changes
// what can be read back. The last line serves a value outside the enumeration.
std::string_view toString(NextActionKind kind) {
  switch (kind) {
    case NextActionKind::explainError:
      return "error";
    case NextActionKind::extractCSV:
      return "receipt";
    case NextActionKind::track:
      return "tracking";
    case NextActionKind::translate:
      return "foreign";
    case NextActionKind::cleanLink:
      return "link";
  }
  return "error";
}

std::optional<NextActionKind> nextActionKindFromString(std::string_view raw) {
  for (auto kind : allNextActionKinds())
    if (toString(kind) == raw) return kind;
  return std::nullopt;
}

const std::vector<NextActionKind>& allNextActionKinds() {
  // A kind left out of this list could not be read back from its string, since
  // `nextActionKindFromString` searches here.
  static const std::vector<NextActionKind> all = {
      NextActionKind::explainError, NextActionKind::extractCSV, NextActionKind::track,
      NextActionKind::translate, NextActionKind::cleanLink};
  return all;
}

NextActionKind NextAction::kind() const {
  // The numbers are the places of the alternatives in the variant. Reordering them there without
  // changing this switch would mislabel actions, and `title` would ask `std::get` for a `Track`
  // that is not held, which throws.
  switch (value.index()) {
    case 0:
      return NextActionKind::track;
    case 1:
      return NextActionKind::translate;
    case 2:
      return NextActionKind::cleanLink;
    case 3:
      return NextActionKind::explainError;
    default:
      return NextActionKind::extractCSV;
  }
}

std::string NextAction::title() const {
  switch (kind()) {
    case NextActionKind::track:
      return "Track " + std::get<Track>(value).carrier;
    case NextActionKind::translate:
      return "Translate";
    case NextActionKind::cleanLink:
      return "Clean link";
    case NextActionKind::explainError:
      return "Explain";
    case NextActionKind::extractCSV:
      return "Extract to CSV";
  }
  return {};
}

std::string_view NextAction::icon() const {
  switch (kind()) {
    case NextActionKind::track:
      return "shippingbox";
    case NextActionKind::translate:
      return "character.bubble";
    case NextActionKind::cleanLink:
      return "link.badge.plus";
    case NextActionKind::explainError:
      return "exclamationmark.bubble";
    case NextActionKind::extractCSV:
      return "tablecells";
  }
  return {};
}

std::optional<std::string_view> NextAction::claudeActionID() const {
  switch (kind()) {
    case NextActionKind::translate:
      return ClaudeActions::translateToEnglish;
    case NextActionKind::explainError:
      return ClaudeActions::explain;
    case NextActionKind::extractCSV:
      return ClaudeActions::table;
    // Tracking and link cleaning carry their finished URL in the action itself and name no AI
    // action.
    default:
      return std::nullopt;
  }
}

namespace ContentClassifier {

namespace {

const Regex::Options kCaseless{.caseInsensitive = true};

// Like the patterns below, this one is a function-local static: it is built on the first call,
// once even when several threads arrive together, and then reused.
const Regex& ups() {
  // "1Z" and 16 more capitals or digits, 18 characters in all; the word boundaries reject a longer
  // run.
  static const Regex p("\\b1Z[0-9A-Z]{16}\\b");
  return p;
}
const Regex& uspsIntl() {
  static const Regex p("\\b([A-Z]{2}\\d{9}US)\\b");
  return p;
}
const Regex& uspsLong() {
  // A 9, a digit from 1 to 5 and 18 to 20 more digits make 20 to 22 in all.
  static const Regex p("\\b(9[1-5]\\d{18,20})\\b");
  return p;
}
const Regex& digits() {
  // The guards on both sides skip digits that belong to an amount or a longer number:
  // "$1234567890" and "1234567890.50" both give nothing.
  static const Regex p("(?<![\\d.,$])(\\d{10,22})(?![\\d.,])");
  return p;
}
const Regex& trackWord() {
  static const Regex p("\\b(tracking|track|shipment|shipped|package|parcel|delivery)\\b",
                       kCaseless);
  return p;
}
const Regex& fedexWord() {
  static const Regex p("\\bfed\\s?ex\\b", kCaseless);
  return p;
}
const Regex& dhlWord() {
  static const Regex p("\\bdhl\\b", kCaseless);
  return p;
}
// The error markers, less the stack-frame branch "at [\w.$<>]+\(.*:\d+(:\d+)?\)", whose ".*"
// makes a search quadratic on a long line; `hasStackFrame` finds that branch in linear time.
const Regex& strongError() {
  // Case matters here, unlike in `errorWord`: "TypeError:" and "ENOENT: " match, while a plain
  // "error:" does not and counts merely as a weak word.
  static const Regex p(
      "(Traceback \\(most recent call last\\)|Exception in thread|Uncaught \\w*Error|panic:|"
      "Segmentation fault|fatal error:|npm ERR!|error\\[E\\d+\\]|\\bE[A-Z]{3,}: |Stack trace:|"
      "\\b[A-Z][A-Za-z]+(Error|Exception)\\b:|"
      "HTTP\\/\\d(\\.\\d)? [45]\\d\\d|\\b(?:500 Internal Server Error|502 Bad Gateway|"
      "503 Service Unavailable|404 Not Found)\\b)");
  return p;
}
const Regex& frameOpening() {
  static const Regex p("at [\\w.$<>]+\\(");
  return p;
}
const Regex& frameClosing() {
  static const Regex p(":\\d+(:\\d+)?\\)");
  return p;
}
const Regex& errorWord() {
  static const Regex p(
      "\\b(error|errors|exception|failed|failure|fatal|crash(ed)?|denied|invalid|unable to|"
      "could ?n[o']t|cannot|refused|timed? ?out|not found|undefined|null pointer)\\b",
      kCaseless);
  return p;
}
// What "(^|\n)\s*(...)" looks for after the white space that opens a line; `hasCodeLine`
// walks the line starts itself, as the pattern's "\s*" spanning blank lines is quadratic.
const Regex& codeLineStart() {
  // The pattern has no anchor of its own, so it must be tried with `lookingAt` at the start of a
  // line's content; a free search would find "at " in ordinary prose.
  static const Regex p("(at |File \"|line \\d+|\\d+ \\| |>\\s|\\$ )");
  return p;
}
const Regex& money() {
  // Two decimals and a currency sign or code are required: "$1,234.50" and "12,50 €" match, "$20"
  // does not.
  static const Regex p(
      "(?:[$€£¥]\\s?\\d{1,3}(?:[,.]\\d{3})*(?:[.,]\\d{2})|"
      "\\b\\d{1,3}(?:[,.]\\d{3})*[.,]\\d{2}\\s?(?:USD|EUR|GBP|€|\\$))");
  return p;
}
const Regex& receiptWord() {
  static const Regex p(
      "\\b(subtotal|sub-total|total|tax|vat|tip|gratuity|receipt|invoice|order\\s?#|"
      "order number|qty|quantity|amount due|balance due|paid|payment|visa|mastercard|amex|"
      "change due)\\b",
      kCaseless);
  return p;
}

// A text prepared once for several searches, each limited to time linear in its length.
struct Prepared {
  explicit Prepared(std::string_view t)
      : text(t), regexText(t), limit(Regex::timeLimitFor(regexText.utf16().size())) {}
  // Borrowed, so the caller's text must outlive this value.
  std::string_view text;
  RegexText regexText;
  // Computed from `regexText`, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  std::int32_t limit;

  std::optional<Regex::Match> first(const Regex& r) const {
    return r.find(regexText, 0, limit).match;
  }
  // Up to `max` matches, left to right, each search on its own time limit.
  std::vector<Regex::Match> upTo(const Regex& r, std::size_t max) const {
    std::vector<Regex::Match> out;
    std::size_t from = 0;
    while (out.size() < max && from <= text.size()) {
      auto m = r.find(regexText, from, limit).match;
      if (!m || !m->groups[0]) break;
      const auto range = *m->groups[0];
      // The next search starts where this match ended. An empty match would be found again at the
      // same place, so it moves one byte on, and the loop below then skips UTF-8 continuation
      // bytes to reach the start of a character.
      from = range.end > range.begin ? range.end : range.end + 1;
      while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
      out.push_back(std::move(*m));
    }
    return out;
  }
  std::string group(const Regex::Match& m, std::size_t i) const {
    // An optional group that took no part in the match gives an empty string.
    if (i >= m.groups.size() || !m.groups[i]) return {};
    return std::string(text.substr(m.groups[i]->begin, m.groups[i]->end - m.groups[i]->begin));
  }
};

// Whether "at [\w.$<>]+\(.*:\d+(:\d+)?\)" matches: on some line ("." stops at line
// breaks), a frame opening ends at or before the start of a frame closing.
bool hasStackFrame(const Prepared& p) {
  const std::string_view text = p.text;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    // These values stand for a last line without a line break: it ends with the text, and `next`
    // lies past the end, which stops the outer loop.
    std::size_t offset = lineStart, lineEnd = text.size(), next = text.size() + 1;
    while (offset < text.size()) {
      const std::size_t at = offset;
      const char32_t c = text::nextCodePoint(text, offset);
      // The range from line feed to carriage return also takes in vertical tab and form feed.
      if ((c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029') {
        lineEnd = at;
        next = offset;
        break;
      }
    }
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    // Each line is searched on its own, so a search never runs on into the rest of the text.
    if (line.find("at ") != std::string_view::npos) {
      // Built just for lines that contain "at ", as preparing every line would be wasted work.
      const RegexText lineText(line);
      const auto limit = Regex::timeLimitFor(lineText.utf16().size());
      // The first opening is enough: it ends earliest and so leaves the most room for a closing.
      // In "at Foo.bar(Foo.java:12)" it ends after "(", and ":12)" is found from there.
      const auto open = frameOpening().find(lineText, 0, limit).match;
      if (open && open->groups[0] &&
          frameClosing().find(lineText, open->groups[0]->end, limit).match)
        return true;
    }
    lineStart = next;
  }
  return false;
}

// Whether "(^|\n)\s*(at |File \"|line \d+|\d+ \| |>\s|\$ )" matches: the alternatives never
// begin with white space, so after the text's start or a line feed the white space is skipped
// whole and the alternatives are tried once where it ends.
bool hasCodeLine(const Prepared& p) {
  const std::string_view text = p.text;
  std::size_t start = 0;
  std::size_t lastTried = std::string_view::npos;
  for (;;) {
    // `first` stays at the end of the text when nothing but white space is left, which ends the
    // search below.
    std::size_t offset = start, first = text.size();
    while (offset < text.size()) {
      const std::size_t at = offset;
      // "\s" is Unicode White_Space, as isWhitespaceOrNewline.
      if (!text::isWhitespaceOrNewline(text::nextCodePoint(text, offset))) {
        first = at;
        break;
      }
    }
    if (first != lastTried && first < text.size()) {
      lastTried = first;
      if (codeLineStart().lookingAt(p.regexText, first, p.limit).match) return true;
    }
    // Line feeds inside the white space lead to the same place, so the search goes on from it.
    if (first == text.size()) return false;
    // In "ok\n\n  $ ls" the try at "ok" fails, the search goes on after the first line feed, skips
    // the blank line and the indent, and matches at "$ ".
    const auto feed = text.find('\n', first);
    if (feed == std::string_view::npos) return false;
    start = feed + 1;
  }
}

std::string trackingURL(std::string_view carrier, const std::string& number) {
  if (carrier == "UPS") return "https://www.ups.com/track?tracknum=" + number;
  if (carrier == "USPS") return "https://tools.usps.com/go/TrackConfirmAction?tLabels=" + number;
  if (carrier == "FedEx") return "https://www.fedex.com/fedextrack/?trknbr=" + number;
  // Any carrier not named above gets the DHL page, so a new carrier in `trackingNumber` needs its
  // own line here.
  return "https://www.dhl.com/global-en/home/tracking.html?tracking-id=" + number;
}

Tracking tracking(std::string carrier, std::string number) {
  // Built before the return statement moves `carrier` and `number` away.
  std::string url = trackingURL(carrier, number);
  return {std::move(carrier), std::move(number), std::move(url)};
}

}  // namespace

const std::vector<std::string>& trackerParams() {
  // `cleanLink` looks up lower-cased names, so an entry with a capital would not match. It settles
  // "si" by the host before it consults this list.
  static const std::vector<std::string> params = {
      "fbclid",      "gclid",      "gclsrc",        "dclid",   "gbraid",    "wbraid",
      "msclkid",     "yclid",      "twclid",        "ttclid",  "li_fat_id", "igshid",
      "igsh",        "mc_cid",     "mc_eid",        "_hsenc",  "_hsmi",     "__hssc",
      "__hstc",      "__hsfp",     "hsctatracking", "mkt_tok", "vero_id",   "vero_conv",
      "oly_anon_id", "oly_enc_id", "rb_clickid",    "s_cid",   "_ga",       "_gl",
      "ref_src",     "ref_url",    "spm",           "scm",     "trk",       "trkcampaign",
      "si",          "wt_mc",      "cmpid",         "ncid",    "srsltid"};
  return params;
}

std::vector<std::string> preferredLanguages() {
  return language::preferredLanguages(language::processEnvironment());
}

std::optional<NextAction> cleanLink(std::string_view text) {
  // The whole text must be one link; a link inside a sentence is left alone.
  if (text::any(text, text::isWhitespaceOrNewline)) return std::nullopt;
  const auto parsed = url::parse(text);
  if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty() || !parsed->query)
    return std::nullopt;
  const std::string scheme = text::lowercased(*parsed->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string& query = *parsed->query;
  if (query.empty()) return std::nullopt;
  static const std::set<std::string> trackers(trackerParams().begin(), trackerParams().end());
  const std::string& host = *parsed->host;
  // "si" is dropped on these hosts alone and kept elsewhere, where it may be an ordinary
  // parameter. "youtu" covers both the long and the short YouTube host.
  const bool siHost =
      host.find("spotify.") != std::string::npos || host.find("youtu") != std::string::npos;
  std::vector<url::RawQueryItem> kept;
  bool dropped = false;
  for (const url::RawQueryItem& item : url::queryItems(query)) {
    // Decoded and lower-cased for the comparison alone, so "UTM%5FSource" is recognised as
    // "utm_source". Items that stay keep their raw spelling.
    const std::string name = text::lowercased(url::percentDecode(item.name));
    // `rfind` with position 0 tests for a prefix without searching the rest of the name.
    bool drop =
        name.rfind("utm_", 0) == 0 || name.rfind("pk_", 0) == 0 || name.rfind("mtm_", 0) == 0;
    if (!drop && name == "si") {
      drop = siHost;
    } else if (!drop) {
      drop = trackers.count(name) > 0;
    }
    if (drop) {
      dropped = true;
    } else {
      kept.push_back(item);
    }
  }
  // With no parameter dropped there is nothing to clean, so no action is offered. From
  // "id=7&utm_source=x" the item "id=7" stays.
  if (!dropped) return std::nullopt;
  const std::optional<std::string> cleaned = url::replacingQuery(text, kept);
  if (!cleaned) return std::nullopt;
  return NextAction{NextAction::CleanLink{std::string(text), *cleaned}};
}

std::optional<Tracking> trackingNumber(std::string_view text) {
  const Prepared p(text);
  // These three formats are distinctive enough to count without any word about parcels, and in a
  // text of any length.
  if (auto m = p.first(ups())) return tracking("UPS", p.group(*m, 0));
  if (auto m = p.first(uspsIntl())) return tracking("USPS", p.group(*m, 1));
  if (auto m = p.first(uspsLong())) return tracking("USPS", p.group(*m, 1));
  // From here on plain digits are judged by the words around them, which says little in a long
  // text.
  if (text::graphemeCount(text) >= 2000) return std::nullopt;
  const bool track = p.first(trackWord()).has_value();
  const bool fedex = p.first(fedexWord()).has_value();
  const bool dhl = p.first(dhlWord()).has_value();
  if (!track && !fedex && !dhl) return std::nullopt;
  for (const auto& m : digits().findAll(p.regexText, p.limit).matches) {
    const std::string number = p.group(m, 1);
    const std::size_t n = text::codePointCount(number);
    if (dhl && n == 10) return tracking("DHL", number);
    // With "package 123456789012" the 12 digits and the parcel word give FedEx. Once DHL is named,
    // a parcel word no longer suffices: "dhl 123456789012" gives nothing, as 12 digits fit neither
    // rule.
    if ((n == 12 || n == 15 || n == 20 || n == 22) && (fedex || (!dhl && track)))
      return tracking("FedEx", number);
  }
  return std::nullopt;
}

// The score runs from 0 to 7: 3 for a strong marker or stack frame, up to 3 for weak words,
// repeats included, and 1 for a code-like line. "error: connection refused" gets 2 from its two
// weak words, enough for `action` (1) but not for `classify` (3).
int errorScore(std::string_view text) {
  const Prepared p(text);
  int score = 0;
  if (p.first(strongError()) || hasStackFrame(p)) score += 3;
  score += static_cast<int>(p.upTo(errorWord(), 3).size());
  if (hasCodeLine(p)) score += 1;
  // A long text that merely mentions an error loses 2 points: a lone strong marker drops from 3 to
  // 1, below the threshold of `classify`. A score of 4 or more is left as it is.
  if (score <= 3 && text::graphemeCount(text) > 1200) score -= 2;
  return std::max(score, 0);
}

// The score runs from 0 to 9. "Total $12.50 Tax $1.10" gets 2 for the amounts, 2 for the words and
// 1 for "total": 5, above the 4 that `classify` asks for.
int receiptScore(std::string_view text) {
  const Prepared p(text);
  const int amounts = static_cast<int>(p.upTo(money(), 4).size());
  std::set<std::string> words;
  bool total = false;
  std::size_t from = 0;
  // Every distinct word counts up to 4; the walk may stop once that and "total" are settled.
  while (from <= text.size() && !(words.size() >= 4 && total)) {
    auto m = receiptWord().find(p.regexText, from, p.limit).match;
    if (!m || !m->groups[0]) break;
    const std::string word = text::lowercased(p.group(*m, 0));
    total = total || word == "total" || word == "subtotal";
    words.insert(word);
    // Every word in the pattern has at least one letter, so the walk moves on each time.
    from = m->groups[0]->end;
  }
  int score = std::min(amounts, 4) + std::min(static_cast<int>(words.size()), 4) + (total ? 1 : 0);
  // Receipt words with fewer than two amounts stop at 2, which still satisfies `action` but not
  // `classify`.
  if (amounts < 2) score = std::min(score, 2);
  return score;
}

std::optional<std::string> foreignLanguage(std::string_view text,
                                           const std::vector<std::string>& userLanguages,
                                           long long minLength,
                                           const language::Recognizer& recognizer) {
  const auto characters = static_cast<long long>(text::graphemeCount(text));
  if (characters < minLength) return std::nullopt;
  const auto letters =
      static_cast<double>(text::count(text, text::isLetter) + text::count(text, text::isMark));
  // Of 24 characters, 13 letters (0.54) are too few and 14 (0.58) enough, which keeps out tables,
  // codes and numbers. The divisor of at least 1 covers an empty text when `minLength` is 0 or
  // less.
  if (letters / static_cast<double>(std::max(characters, 1LL)) <= 0.55) return std::nullopt;
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  if (!recognizer) return std::nullopt;
  // The recogniser runs after the cheaper tests and sees at most the first 2000 characters.
  const auto guess = recognizer(text::graphemePrefix(text, 2000));
  // The negated comparison also turns away a probability that is NaN.
  if (!guess || !(guess->probability > 0.8) || guess->code == language::undetermined ||
      guess->code == "und")
    return std::nullopt;
  // Cuts the region off: "pt-BR" becomes "pt", and a code without a hyphen stays whole. The user's
  // languages are compared uncut, apart from case, so they must be bare codes too.
  const std::string code = guess->code.substr(0, guess->code.find('-'));
  const std::string lower = text::lowercased(code);
  for (const auto& user : userLanguages)
    if (text::lowercased(user) == lower) return std::nullopt;
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<NextAction> classify(std::string_view input,
                                   const std::vector<std::string>& userLanguages,
                                   const language::Recognizer& recognizer) {
  const std::string_view text = text::trimWhitespaceAndNewlines(input);
  if (text::graphemeCount(text) < 4) return std::nullopt;
  // The order decides when several recognisers would accept a text: an error message that contains
  // a parcel number becomes a tracking action.
  if (auto link = cleanLink(text)) return link;
  if (auto t = trackingNumber(text))
    return NextAction{NextAction::Track{t->carrier, t->number, t->url}};
  if (errorScore(text) >= 3) return NextAction{NextAction::ExplainError{}};
  if (receiptScore(text) >= 4) return NextAction{NextAction::ExtractCSV{}};
  if (auto lang = foreignLanguage(text, userLanguages, 24, recognizer))
    return NextAction{NextAction::Translate{*lang}};
  return std::nullopt;
}

std::optional<NextAction> action(NextActionKind kind, std::string_view input,
                                 const std::vector<std::string>& userLanguages,
                                 const language::Recognizer& recognizer) {
  const std::string_view text = text::trimWhitespaceAndNewlines(input);
  switch (kind) {
    case NextActionKind::explainError:
      // The kind is given here, so weaker evidence will do: a text with the single weak word
      // "invalid" scores 1 and passes, though `classify` would not suggest it.
      if (errorScore(text) >= 1) return NextAction{NextAction::ExplainError{}};
      return std::nullopt;
    case NextActionKind::extractCSV:
      if (receiptScore(text) >= 2) return NextAction{NextAction::ExtractCSV{}};
      return std::nullopt;
    case NextActionKind::track:
      if (auto t = trackingNumber(text))
        return NextAction{NextAction::Track{t->carrier, t->number, t->url}};
      return std::nullopt;
    case NextActionKind::translate:
      // Half the length that `classify` requires, as a short phrase is enough once translation is
      // the kind in question.
      if (auto lang = foreignLanguage(text, userLanguages, 12, recognizer))
        return NextAction{NextAction::Translate{*lang}};
      return std::nullopt;
    case NextActionKind::cleanLink:
      return cleanLink(text);
  }
  return std::nullopt;
}

}  // namespace ContentClassifier

}  // namespace kelvo
