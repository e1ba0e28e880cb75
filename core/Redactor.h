// The one detector of sensitive spans in plain text that the whole system shares.
//
// Every text that leaves the machine or the assistant passes through `Redactor` first. It
// finds credentials and tokens by their published shapes, e-mail addresses, payment card
// numbers (with a Luhn test), door, gate and alarm codes, passwords, and phone numbers, and
// replaces each span with a placeholder naming its kind: "[EMAIL]", "[PHONE]", "[CODE]",
// "[SECRET]", "[CARD]". It works line by line (every character that ends a line ends one, and
// so does the " ⏎ " that joins the lines of a one-line title), which lets it redact the body of a
// private-key block, a bare code written on the line after "door code", and a password on the
// line after "password:".
//
// Where rules find overlapping spans, the earlier rule's span keeps its kind, and no character
// of a later rule's match goes out in clear: its parts outside the earlier spans become spans
// of its own kind ("(555) 123-4567" whose last digits a door-code rule took gives "[PHONE]"
// and "[CODE]"). Only a later match that reaches into the text an earlier rule read around its
// span (the "@" that ends a connection URL's password) yields to that reading and is dropped.
//
// Secrets sit against any script and may carry invisible characters. The word edges of the
// rules look at ASCII letters, digits and "_" only, so a key glued to a CJK or accented letter
// is still found. The rules also run over a plain view of each text (see `plainView`), in
// which typographic twins read as the ASCII they stand for; a span found there covers the
// whole range of the original it came from, invisible characters included, and overlaps with
// the text's own spans are resolved as between rules.
//
// All operations are static, pure and safe to call from any thread at the same time; the
// rule tables are compiled once, on first use, and never change. Ranges are UTF-8 byte
// offsets into the searched text and always cover whole code points.
//
// Every search runs in time linear in the text: cheap tests skip rules that cannot match and
// two rules search with equivalent patterns that cannot backtrack without bound; neither
// changes any result. Behind them each search has a step budget that grows with the text.
// A search that exhausts it fails closed: the text (or, when redacting, the line) counts as
// one `secret` span, and `containsCredential` answers true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Regex.h"

namespace kelvo {

struct RedactionMatch {
  enum class Kind { email, phone, code, secret, card };

  struct Range {
    std::size_t begin = 0;  // byte offsets, half open
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
  };

  Range range;
  Kind kind = Kind::secret;

  // "[EMAIL]", "[PHONE]", "[CODE]", "[SECRET]" or "[CARD]".
  std::string placeholder() const;
  bool operator==(const RedactionMatch&) const = default;
};

std::string_view toString(RedactionMatch::Kind kind);
// The kind whose name is `name` exactly ("email" … "card"), or nothing.
std::optional<RedactionMatch::Kind> redactionKindFromString(std::string_view name);

struct RedactionResult {
  std::string text;
  std::set<RedactionMatch::Kind> kinds;
  bool operator==(const RedactionResult&) const = default;
};

class Redactor {
 public:
  // The version of the rules below: raised whenever a rule changes what it hides, so that a
  // text redacted and kept under older rules (the stores' shown indexes) is made again.
  static constexpr int rulesVersion = 5;

  // A text as the rules read it, with the map back to the text's own characters.
  struct PlainView {
    std::string text;
    // For each byte of `text`: where the characters it stands for begin and end in the
    // original. Both empty when each byte stands for the byte at its own offset (a view as long
    // as the original, with ASCII read as other ASCII), which a long line need not spell out.
    std::vector<std::uint32_t> begins, ends;
    std::size_t originalSize = 0;
    // The range of the original that `range` of `text` came from (whole characters).
    RedactionMatch::Range toOriginal(RedactionMatch::Range range) const;
  };
  // The view of `text` without its default-ignorable code points (U+200B, U+00AD, U+FEFF,
  // ...) and with the plain twins of what pages, phones and input methods write: every space
  // separator reads as a blank, the hyphens, dashes and minus signs (U+2010 to U+2015,
  // U+2212, U+FE63) as "-", full-width forms as their ASCII ("＠", "４"), the small "﹫" as
  // "@", and the ideographic, small and one-dot full stops (U+3002, U+FF61, U+FE52, U+2024) as
  // "." inside an e-mail's domain. A
  // URL-encoded "%2B" reads as "+", and the "+" signs in the digits after it as the blanks
  // they encode. Card digits grouped 4-4-4-4 (and a last group of 1 to 3) by ".", "/" or two
  // blanks read as grouped by single blanks. Nothing when the text reads as itself.
  static std::optional<PlainView> plainView(std::string_view text);

  // What a rule may look at before searching, so that it can skip a text it cannot match.
  // All of them are read in one pass over the text's bytes, before any rule searches.
  struct TextFacts {
    std::string_view text;
    std::size_t decimalDigits = 0;  // characters that "\d" matches
    // Runs of such digits: the longest; whether a whole run (not part of a longer one) is 4 to
    // 8 long; and the most digits in a row when one blank or "-" may stand between two.
    std::size_t longestDigitRun = 0;
    bool digitRunOf4To8 = false;
    std::size_t longestSpacedDigits = 0;
    bool plusBeforeDigit = false;  // a "+" right before a digit
    // `text` with its ASCII letters lower-cased, other bytes as they are (a view of the
    // searcher's own copy); and whether `text` holds a character outside ASCII that
    // case-insensitive matching may take for ASCII letters (the Kelvin sign for "k", "ß" for
    // "ss", the ligature "ﬁ" for "fi").
    std::string_view asciiLowered;
    bool foldsIntoAscii = false;
    bool contains(std::string_view piece) const { return text.find(piece) != text.npos; }
    // False only when a case-insensitive pattern cannot find `piece` (lower-case ASCII) here.
    bool mayContainIgnoringCase(std::string_view piece) const {
      return foldsIntoAscii || asciiLowered.find(piece) != std::string_view::npos;
    }
  };

  // A text a rule searches: the text itself, or a plain view of it (`view` set), each of whose
  // bytes stands for characters of `original`.
  struct Searched {
    std::string_view text;
    const PlainView* view = nullptr;
    std::string_view original;
    // The characters of the original that the bytes [begin, end) of `text` stand for: what the
    // text itself has there, before the view read it plain.
    std::string_view asWritten(std::size_t begin, std::size_t end) const;
  };

  // Takes the matches of a search one at a time.
  using EachMatch = std::function<void(const Regex::Match&)>;

  struct Rule {
    RedactionMatch::Kind kind = RedactionMatch::Kind::secret;
    Regex regex;
    int group = 0;  // the capture group whose range is the span; 0 is the whole match
    // When set, a capture becomes a span only if this returns true for the captured text.
    std::function<bool(std::string_view)> check;
    // When set, a capture that passes `check` becomes a span only if this also returns true
    // for the searched text and the whole match: for a rule that reads the words around it.
    std::function<bool(std::string_view text, const Regex::Match& match)> checkInText;
    // When above 0 and `check` refuses a capture, the search goes on from the end of this group
    // of the refused match instead of from the match's end, so that a refused candidate
    // cannot hide a match that starts inside it.
    int resumeGroup = 0;

    // Shortcuts, used unless a caller turns them off; each gives exactly what `regex` gives.
    // `mayMatch` returns false only for texts in which `regex` finds nothing; `search`, when
    // set, finds the same matches as the plain search (`regex.forEachMatch`, or the search
    // that goes on after `resumeGroup`), in the same order, in linear time; it may leave out
    // matches whose capture `check` refuses.
    std::function<bool(const TextFacts&)> mayMatch;
    std::function<bool(const RegexText&, std::int32_t timeLimit, const EachMatch& each)> search;
    // When set, each match is handed to this instead of `check`, and the spans it adds to
    // `spans` are the rule's spans (none or several: a run of digits may hold two cards, or a
    // card beside its expiry). `match` is the whole match.
    std::function<void(const Searched& text, RedactionMatch::Range match,
                       std::vector<RedactionMatch::Range>& spans)>
        spansIn;
  };

  struct Options {
    bool shortcuts = true;
    // Budget of each search, in the regex engine's ticks; 0 lets it grow with the text.
    std::int32_t timeLimit = 0;
  };

  // The 12 credential rules, all of kind `secret`.
  static const std::vector<Rule>& credentialRules();
  // The credential rules followed by the 7 general rules (e-mail, card, two code rules,
  // password, two phone rules), in the order in which they win overlaps.
  static const std::vector<Rule>& rules();

  // Redacts every line of `text` with all rules; `kinds` holds every kind replaced.
  static RedactionResult redact(std::string_view text);
  // As `redact`, also giving where each placeholder stands in the redacted text, in order.
  static RedactionResult redact(std::string_view text,
                                std::vector<RedactionMatch::Range>& placeholders);
  // `text` redacted, then cut to at most `maxCharacters` user-perceived characters. A cut that
  // would fall inside a placeholder moves back to the placeholder's start, so no "[CA" goes
  // out. Only a head of `text` a little longer than what is sent is redacted, cut as
  // `safePrefix` cuts, so a prefix of a long text costs what the prefix costs.
  static std::string redactedPrefix(std::string_view text, std::size_t maxCharacters);
  // The same with the rule list explicit, such as `credentialRules()` where only credentials
  // are removed.
  static std::string redactedPrefix(std::string_view text, const std::vector<Rule>& rules,
                                    std::size_t maxCharacters);
  // The same cut of a text `redact` already gave, with the placeholder ranges it reported, so
  // that one redaction serves several lengths.
  static std::string_view prefixOfRedacted(std::string_view redacted,
                                           const std::vector<RedactionMatch::Range>& placeholders,
                                           std::size_t maxCharacters);
  // `text` as it is (not redacted), cut to at most `maxCharacters` user-perceived characters
  // without splitting a value the rules hide: where the cut would fall inside a span they find
  // around it, it moves back to the span's start. A text kept cut and redacted later then
  // holds no piece of a hidden value that the rules, seeing only the piece, would let through
  // (15 digits of a card, the first letters of an e-mail address). The prefix is then read as
  // the rules read it: while a value of the whole that starts before the cut is not hidden
  // there whole (a code whose line was cut inside its break, a quoted value cut before its
  // closing quote), the cut moves before it. Only a window of a few kilobytes around the cut
  // is searched, and only when `text` is longer than the cap.
  static std::string_view safePrefix(std::string_view text, std::size_t maxCharacters);
  // Redacts credentials and private-key bodies only.
  static std::string redactCredentials(std::string_view text);
  // Spans of all rules in the whole text, sorted by start; no line rules.
  static std::vector<RedactionMatch> matches(std::string_view text);
  // One list of spans per line, with the line rules; each range lies in its own line.
  static std::vector<std::vector<RedactionMatch>> matches(const std::vector<std::string>& lines);
  // True when any credential rule finds a span (overlaps play no part).
  static bool containsCredential(std::string_view text);
  // The Luhn test of the digits in `text` (other characters are ignored); 13 to 19 digits.
  static bool luhnValid(std::string_view text);

  // The workers behind the operations above, with the rule list and options explicit.
  static std::vector<RedactionMatch> matches(std::string_view text, const std::vector<Rule>& rules,
                                             const Options& options);
  static std::vector<std::vector<RedactionMatch>> matches(
      const std::vector<std::string_view>& lines, const std::vector<Rule>& rules,
      const Options& options);
  static RedactionResult redact(std::string_view text, const std::vector<Rule>& rules,
                                const Options& options);
  static bool containsCredential(std::string_view text, const Options& options);
};

}  // namespace kelvo
