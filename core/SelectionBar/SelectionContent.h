// What a selected text is, and whether it deserves the selection bar at all.
//
// The desktop program hands over the text it read from the focused app; `SelectionFilter`
// says whether the bar may be offered, `SelectionClassifier` says what the text is (one web
// address, one e-mail address, one phone number, code or prose) together with the facts the
// action planner needs. Everything here is a pure function of its arguments and safe from any
// thread at the same time; the compiled patterns are built once, on first use.
//
// Ranges are UTF-8 byte offsets; lengths and cuts count user-perceived characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Language.h"

namespace kelvo {

enum class SelectionKind { link, email, phone, code, prose };

std::string_view toString(SelectionKind kind);
std::optional<SelectionKind> selectionKindFromString(std::string_view raw);

struct SelectionContent {
  std::string text;  // trimmed of white space and newlines
  SelectionKind kind = SelectionKind::prose;
  // The web address of a link, "mailto:" of an e-mail address, "tel:" of a phone number.
  std::optional<std::string> url;
  // The link's host without "www.", the bare e-mail address, the phone number as selected.
  std::optional<std::string> display;
  bool looksLikeError = false;          // code only: an error line among the first six
  std::optional<std::string> language;  // prose only: the recogniser's code ("en")
  int wordCount = 0;

  // `looksLikeError`, or a problem word anywhere in `text`.
  bool looksLikeIssue() const;

  bool operator==(const SelectionContent&) const = default;
};

namespace SelectionFilter {

inline constexpr std::size_t maxLength = 50'000;  // user-perceived characters

// Whether the bar may be offered: 2 to 50,000 characters once trimmed, at least one letter,
// mark or digit, and no credential or payment card number.
bool accepts(std::string_view text);

}  // namespace SelectionFilter

namespace SelectionClassifier {

// What classification needs from the outside world, passed in so that nothing reads the
// process locale.
struct Context {
  // Two-letter region of numbers written without a country code: the country of the locale
  // the caller uses ("US" when empty or unknown).
  std::string region = "US";
  // The language recogniser for prose; empty: the offline one (`language::cld2Recognizer`).
  language::Recognizer recognizer;
};

// The classified selection, or nothing when the filter refuses the text.
std::optional<SelectionContent> classify(std::string_view text, const Context& context = {});

// (address, display host) when the text is one web address.
std::optional<std::pair<std::string, std::string>> link(std::string_view text);

// ("tel:" address, the text) when the whole text is one phone number in `region`.
std::optional<std::pair<std::string, std::string>> phone(std::string_view text,
                                                         const std::string& region = "US");

// Whether `text` is one e-mail address, optionally written with "mailto:"; the address.
std::optional<std::string> emailAddress(std::string_view text);

}  // namespace SelectionClassifier

namespace CodeSignals {

// Whether the text scores as code (at most its first 40 non-blank lines are scored).
bool isCode(std::string_view text);

// The score of one line (the raw line, untrimmed) by the code rules.
int lineScore(std::string_view line);

// Whether some "(" closes with ")" before any other "(" and directly follows a run of ASCII
// letters, digits and "_" holding a letter or "_": a function call somewhere in the text.
bool hasCall(std::string_view text);

// Whether one of the first six non-empty lines reads like an error, warning or exception.
bool hasErrorLine(std::string_view text);

}  // namespace CodeSignals

namespace IssueSignals {

// Whether a problem word ("crashes", "not loading", "still shows" …) occurs in the text.
bool matches(std::string_view text);

}  // namespace IssueSignals

}  // namespace kelvo
