/*
 * Decides whether a download is a bill and reads the bill's number and date out of loose text.
 * `classify` starts from the extension and hands PDFs and images to `finance`, which tries the
 * words of the name, then requires an amount of money in the text, then compares phrase scores.
 * For the facts, regular expressions propose candidates loosely, and plain code (`clean`,
 * `noonOf`) refuses those that are not numbers or real days. Matches carry offsets into the text
 * that was searched, so groups have to be cut from that same text.
 */
#include "Files/DownloadClassifier.h"

#include <array>
#include <charconv>
#include <set>
#include <unordered_map>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// The first `maxTextBytes` bytes of `text`, never ending inside a code point.
std::string_view searchable(std::string_view text) {
  if (text.size() <= DownloadClassifier::maxTextBytes) return text;
  // `text[end]` is the first byte left out. While it is a continuation byte the cut lies inside a
  // character, so it moves back: a three-byte "€" starting at byte 1,048,575 leaves `end` there,
  // and the whole sign is left out.
  std::size_t end = DownloadClassifier::maxTextBytes;
  // A UTF-8 sequence has at most three continuation bytes; more in a row are ill-formed
  // anyway, and a cut among them splits nothing.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return text.substr(0, end);
}

std::int32_t limitFor(std::string_view searched) {
  return Regex::timeLimitFor(text::utf16Length(searched));
}

// The first match, or nothing; a search that runs out of time counts as no match.
std::optional<Regex::Match> firstMatch(const Regex& pattern, const RegexText& prepared) {
  Regex::FindResult found = pattern.find(prepared, 0, limitFor(prepared.utf8()));
  if (found.timedOut) return std::nullopt;
  return found.match;
}

// Empty for a group that took no part in the match, so callers need no check of their own. `text`
// has to be the text the match was found in.
std::string_view group(std::string_view text, const Regex::Match& match, std::size_t index) {
  if (index >= match.groups.size() || !match.groups[index]) return {};
  const Regex::Range& range = *match.groups[index];
  return text.substr(range.begin, range.end - range.begin);
}

// Two forms count as money: a sign followed by at least two digits ("$12", "€ 1,200.00"), or an
// amount with two decimals before a code ("12,50 eur"). A bare "50 eur" is not matched.
const Regex& moneyPattern() {
  static const Regex pattern(
      "(?:[$€£¥₹]\\s?\\d[\\d,. ]*\\d)|"
      "(?:\\d[\\d,. ]*[.,]\\d{2}\\s?(?:usd|eur|gbp|cad|aud|chf|jpy|mxn|brl|inr))",
      Regex::Options{.caseInsensitive = true});
  return pattern;
}

// Whether `lowered` can hold a match of the money pattern at all: one of its currency signs,
// or one of its codes in the case-folded text (folded as the pattern's case-insensitive
// matching folds, so "ſ" counts as "s"). Without either, the pattern cannot match, and its
// search, which backtracks on long runs of digits and separators, is not run.
bool mayHoldMoney(std::string_view lowered) {
  // Both lists mirror the signs and codes in `moneyPattern` and have to change with it. A text
  // whose only sign or code is missing here is turned away before the pattern runs.
  static constexpr std::array<std::string_view, 5> kSigns = {"$", "€", "£", "¥", "₹"};
  static constexpr std::array<std::string_view, 10> kCodes = {"usd", "eur", "gbp", "cad", "aud",
                                                              "chf", "jpy", "mxn", "brl", "inr"};
  for (std::string_view sign : kSigns) {
    if (lowered.find(sign) != std::string_view::npos) return true;
  }
  const std::string folded = text::caseFolded(lowered);
  for (std::string_view code : kCodes) {
    if (folded.find(code) != std::string::npos) return true;
  }
  return false;
}

bool holdsMoney(std::string_view lowered) {
  if (!mayHoldMoney(lowered)) return false;
  return firstMatch(moneyPattern(), RegexText(lowered)).has_value();
}

// The maximal runs of letters of a lower-cased name; everything else separates.
std::set<std::string> nameWords(std::string_view name) {
  std::set<std::string> words;
  std::string current;
  // "inv-2024_acme.pdf" gives "acme", "inv" and "pdf". Whole words are what keep "inventory" from
  // counting as "inv" in `finance`.
  text::forEachGrapheme(name, [&](std::string_view cluster) {
    if (text::isAlphabetic(text::firstCodePoint(cluster))) {
      current += cluster;
    } else if (!current.empty()) {
      words.insert(std::move(current));
      current.clear();
    }
    return true;
  });
  if (!current.empty()) words.insert(std::move(current));
  return words;
}

template <std::size_t N>
bool holdsAny(const std::set<std::string>& words, const std::array<std::string_view, N>& list) {
  for (std::string_view word : list) {
    if (words.contains(std::string(word))) return true;
  }
  return false;
}

// How many of the phrases occur in the text; each counts once.
template <std::size_t N>
int score(std::string_view lowered, const std::array<std::string_view, N>& phrases) {
  int count = 0;
  for (std::string_view phrase : phrases) {
    if (lowered.find(phrase) != std::string_view::npos) ++count;
  }
  return count;
}

std::string_view trimmed(std::string_view value, std::string_view characters) {
  const std::size_t first = value.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const std::size_t last = value.find_last_not_of(characters);
  return value.substr(first, last - first + 1);
}

// A whole number written in ASCII digits only ("٣" and "12a" are none).
std::optional<int> wholeNumber(std::string_view digits) {
  int value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, error] = std::from_chars(digits.data(), end, value);
  // A value too large for `int` sets `error`, and a leftover character leaves `ptr` short of the
  // end; both read as no number.
  if (digits.empty() || error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The words and signs between label and number are all optional, so "Invoice No. INV-0042"
// captures "INV-0042", but "Invoice total" also captures "total". `clean` has to sort such words
// out.
const Regex& labeledPattern() {
  static const Regex pattern(
      "(?i)\\b(?:invoice|inv|receipt|order|bill)\\s*(?:number|num|no\\.?|nr\\.?|id|#)?\\s*[:#]?"
      "\\s*#?\\s*([A-Z0-9][A-Z0-9\\-/]{1,23})\\b");
  return pattern;
}

// No word boundary is asked for in front, because "_" counts as a word character and may touch the
// label: "scan_invoice_0042" captures "0042".
const Regex& inNamePattern() {
  static const Regex pattern(
      "(?i)(?:invoice|inv|receipt|rechnung|factura|order)[\\s_\\-#]*(?:no[\\s_\\-]*)?"
      "([A-Z0-9][A-Z0-9\\-]{1,23})");
  return pattern;
}

const Regex& dateShapedValue() {
  static const Regex pattern("\\d{4}[-/]\\d{1,2}[-/]\\d{1,2}");
  return pattern;
}

// A number candidate as it stands in the document, or nothing when it is a word, a year or
// a date rather than a number.
std::optional<std::string> clean(std::string_view raw) {
  const std::string_view value = trimmed(raw, "-_#:. ");
  const std::size_t length = text::graphemeCount(value);
  if (length < 3 || length > 24) return std::nullopt;
  if (!text::any(value, text::hasNumericValue)) return std::nullopt;
  // "2024" is taken for a year, while "1042" and "0042" stay numbers.
  if (length == 4) {
    if (auto year = wholeNumber(value); year && *year >= 1990 && *year <= 2100) {
      return std::nullopt;
    }
  }
  // A check that runs out of time counts as a date: an undecided candidate is dropped rather than
  // reported as a number.
  const Regex::FindResult dateShaped = dateShapedValue().matchWhole(value, limitFor(value));
  if (dateShaped.match || dateShaped.timedOut) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> numberFromText(std::string_view text) {
  const RegexText prepared(text);
  std::optional<std::string> number;
  // The first candidate that `clean` accepts wins; later matches are ignored. In "Invoice date:
  // May. Invoice no. A-17" the first match yields "date", which is refused for having no digit,
  // and the second gives "A-17".
  labeledPattern().forEachMatch(prepared, limitFor(text), [&](const Regex::Match& match) {
    if (number) return;
    number = clean(trimmed(group(text, match, 1), "-#:."));
  });
  return number;
}

std::optional<std::string> numberFromName(std::string_view fileName) {
  const std::string name = text::repairUTF8(fileName);
  const std::string extension = files::pathExtension(name);
  // The extension is cut off with its dot. `base` views `name`, so `name` has to stay alive until
  // `clean` has copied the number. Only the first match is tried: "Rechnung_2024-117.pdf" gives
  // "2024-117".
  const std::string_view base =
      extension.empty() ? std::string_view(name)
                        : std::string_view(name).substr(0, name.size() - extension.size() - 1);
  const RegexText prepared(base);
  const std::optional<Regex::Match> match = firstMatch(inNamePattern(), prepared);
  if (!match) return std::nullopt;
  return clean(group(base, *match, 1));
}

const std::unordered_map<std::string_view, int>& monthNames() {
  static const std::unordered_map<std::string_view, int> table = {
      {"january", 1},   {"february", 2},  {"march", 3},  {"april", 4},     {"may", 5},
      {"june", 6},      {"july", 7},      {"august", 8}, {"september", 9}, {"october", 10},
      {"november", 11}, {"december", 12}, {"jan", 1},    {"feb", 2},       {"mar", 3},
      {"apr", 4},       {"jun", 6},       {"jul", 7},    {"aug", 8},       {"sep", 9},
      {"sept", 9},      {"oct", 10},      {"nov", 11},   {"dec", 12}};
  return table;
}

enum class Reading { yearMonthDay, monthDayYear, dayMonthYear };

// `reading` tells `readDate` which capture group holds the year, the month and the day, so it has
// to agree with the order of the groups in `regex`.
struct DatePattern {
  Regex regex;
  Reading reading;
};

// The word in the last two patterns is any run of three to nine letters; whether it is a month is
// settled later by `monthNames`.
const std::array<DatePattern, 3>& datePatterns() {
  static const std::array<DatePattern, 3> patterns = {{
      {Regex("\\b(\\d{4})-(\\d{1,2})-(\\d{1,2})\\b"), Reading::yearMonthDay},
      {Regex("(?i)\\b([a-z]{3,9})\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})\\b"),
       Reading::monthDayYear},
      {Regex("(?i)\\b(\\d{1,2})(?:st|nd|rd|th)?\\s+([a-z]{3,9})\\.?,?\\s+(\\d{4})\\b"),
       Reading::dayMonthYear},
  }};
  return patterns;
}

// Noon of the day in the zone, or nothing when the zone's calendar has no such day: the
// calendar rolls 30 February into March and a skipped day past its gap, and either lands on
// another day.
std::optional<Date> noonOf(int year, int month, int day, const calendar::TimeZone& zone) {
  if (year < 1990 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const std::optional<Date> noon = calendar::date({year, month, day, 12, 0, 0}, zone);
  if (!noon) return std::nullopt;
  const std::optional<calendar::DateComponents> fields = calendar::components(*noon, zone);
  // 30 February 2024 comes back as 1 March, so the month differs and the day is refused.
  if (!fields || fields->year != year || fields->month != month || fields->day != day) {
    return std::nullopt;
  }
  return noon;
}

std::optional<Date> readDate(std::string_view text, const Regex::Match& match, Reading reading,
                             const calendar::TimeZone& zone) {
  // An unreadable group becomes 0, which `noonOf` refuses as a year, month or day.
  auto number = [&](std::size_t index) {
    return wholeNumber(group(text, match, index)).value_or(0);
  };
  auto month = [&](std::size_t index) -> std::optional<int> {
    const std::string name = text::lowercased(group(text, match, index));
    auto found = monthNames().find(name);
    if (found == monthNames().end()) return std::nullopt;
    return found->second;
  };
  switch (reading) {
    case Reading::yearMonthDay:
      return noonOf(number(1), number(2), number(3), zone);
    case Reading::monthDayYear: {
      const std::optional<int> m = month(1);
      if (!m) return std::nullopt;
      return noonOf(number(3), *m, number(2), zone);
    }
    case Reading::dayMonthYear: {
      const std::optional<int> m = month(2);
      if (!m) return std::nullopt;
      return noonOf(number(3), *m, number(1), zone);
    }
  }
  return std::nullopt;
}

// Earliest means first in the text, not first in the calendar: "5 March 2024, 2024-03-01" gives 5
// March. Each pattern offers its first match, and the smallest start wins, whatever the order of
// the patterns.
std::optional<Date> earliestDate(std::string_view text, const calendar::TimeZone& zone) {
  const RegexText prepared(text);
  std::optional<Date> candidate;
  std::size_t candidateStart = 0;
  for (const DatePattern& pattern : datePatterns()) {
    const std::optional<Regex::Match> match = firstMatch(pattern.regex, prepared);
    if (!match || !match->groups[0]) continue;
    const std::optional<Date> date = readDate(text, *match, pattern.reading, zone);
    if (!date) continue;
    const std::size_t start = match->groups[0]->begin;
    if (!candidate || start < candidateStart) {
      candidate = date;
      candidateStart = start;
    }
  }
  return candidate;
}

// The non-empty lines of `text`, split at every line break (a CR LF pair leaves an empty
// line between its two breaks, which is dropped like any other).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (text::isNewline(c)) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = offset;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

}  // namespace

namespace DownloadClassifier {

std::optional<DownloadKind> finance(std::string_view fileName, std::string_view text) {
  static constexpr std::array<std::string_view, 3> kReceiptWords = {"receipt", "quittung",
                                                                    "recibo"};
  static constexpr std::array<std::string_view, 5> kInvoiceWords = {"invoice", "inv", "rechnung",
                                                                    "factura", "facture"};
  static constexpr std::array<std::string_view, 15> kInvoicePhrases = {
      "invoice",   "invoice number", "invoice #", "invoice no",  "bill to",
      "billed to", "amount due",     "due date",  "payment due", "tax invoice",
      "rechnung",  "factura",        "facture",   "pay by",      "balance due"};
  static constexpr std::array<std::string_view, 13> kReceiptPhrases = {
      "receipt",
      "amount paid",
      "payment received",
      "paid on",
      "date paid",
      "total paid",
      "thank you for your purchase",
      "thanks for your order",
      "order confirmation",
      "transaction id",
      "payment method",
      "charged to",
      "you paid"};

  // The name decides before the text, and receipt words before invoice words, so
  // "invoice_receipt.pdf" is a receipt whatever it says inside.
  const std::set<std::string> words = nameWords(text::lowercased(fileName));
  if (holdsAny(words, kReceiptWords)) return DownloadKind::receipt;
  if (holdsAny(words, kInvoiceWords)) return DownloadKind::invoice;

  const std::string lowered = text::lowercased(searchable(text));
  if (lowered.empty()) return std::nullopt;
  if (!holdsMoney(lowered)) return std::nullopt;

  // Phrases that contain each other count separately: "Invoice number 17" scores 2, for "invoice"
  // and "invoice number". A tie at 2 or more goes to the receipt, while 1 receipt phrase against 2
  // invoice phrases makes an invoice.
  const int invoiceScore = score(lowered, kInvoicePhrases);
  const int receiptScore = score(lowered, kReceiptPhrases);
  if (receiptScore >= 2 && receiptScore >= invoiceScore) return DownloadKind::receipt;
  if (invoiceScore >= 2) return DownloadKind::invoice;
  // A single phrase suffices only when it is the word for the document itself. "due date" alone,
  // even beside an amount, leaves the kind open.
  if (invoiceScore == 1 && lowered.find("invoice") != std::string::npos) {
    return DownloadKind::invoice;
  }
  if (receiptScore >= 1 && lowered.find("receipt") != std::string::npos) {
    return DownloadKind::receipt;
  }
  return std::nullopt;
}

DownloadKind classify(std::string_view fileName, const std::optional<std::string>& text) {
  const DownloadKind base = DownloadFiles::baseKind(fileName);
  if (base != DownloadKind::document && base != DownloadKind::image) return base;
  // Other documents keep their kind whatever their name says: "invoice.docx" stays a document.
  if (base == DownloadKind::document && DownloadFiles::ext(fileName) != "pdf") return base;
  return finance(fileName, text ? std::string_view(*text) : std::string_view()).value_or(base);
}

}  // namespace DownloadClassifier

InvoiceFacts InvoiceFacts::extract(std::string_view text, std::string_view fileName,
                                   const calendar::TimeZone& timeZone) {
  const std::string_view searched = searchable(text);
  InvoiceFacts facts;
  facts.number = numberFromText(searched);
  if (!facts.number) facts.number = numberFromName(fileName);
  facts.date = dateIn(searched, timeZone);
  return facts;
}

std::optional<Date> InvoiceFacts::dateIn(std::string_view text,
                                         const calendar::TimeZone& timeZone) {
  static constexpr std::array<std::string_view, 9> kLabels = {
      "date of issue", "issue date",   "invoice date", "issued", "date paid",
      "paid on",       "receipt date", "order date",   "date:"};
  const std::string_view searched = searchable(text);
  const std::vector<std::string_view> all = lines(searched);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string lowered = text::lowercased(all[i]);
    bool labelled = false;
    for (std::string_view label : kLabels) {
      if (lowered.find(label) != std::string::npos) {
        labelled = true;
        break;
      }
    }
    if (!labelled) continue;
    // A label can stand on the line above its value, so the next non-empty line is tried as well.
    // A label with no date in either place does not end the search; later labelled lines get their
    // turn.
    if (auto date = earliestDate(all[i], timeZone)) return date;
    if (i + 1 < all.size()) {
      if (auto date = earliestDate(all[i + 1], timeZone)) return date;
    }
  }
  // The whole text is searched as one piece here, so a date broken over two lines can be found as
  // well, because `\s` in the patterns matches a line break.
  return earliestDate(searched, timeZone);
}

std::optional<Date> InvoiceFacts::firstDate(std::string_view text,
                                            const calendar::TimeZone& timeZone) {
  // No label is looked for, so a due date written first wins over a labelled issue date further
  // down.
  return earliestDate(searchable(text), timeZone);
}

}  // namespace kelvo
