// The catalogue of clipboard text transforms, the outcome every transform returns, the gate
// that decides whether an item may be transformed and whether a result is a secret, and small
// statistics of a text with their labels.
//
// Everything here is a pure function over fixed tables built once; safe to call from any
// thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Clips.h"

namespace kelvo {

enum class TextTransform {
  jsonPretty,
  jsonMinify,
  titleCase,
  sentenceCase,
  upper,
  lower,
  camelCase,
  snakeCase,
  kebabCase,
  trimWhitespace,
  removeLineBreaks,
  plainText,
  sortLines,
  dedupeLines,
  markdownTable,
  csvToJSON,
  urlClean,
  urlEncode,
  urlDecode,
  base64Encode,
  base64Decode,
  blockquote,
  codeBlock,
};

// The raw value (and identity) of a transform: its case name, "jsonPretty" …
std::string_view toString(TextTransform transform);
// The transform whose raw value is `raw` exactly (letter case counts), or nothing.
std::optional<TextTransform> textTransformFromString(std::string_view raw);

namespace textTransform {
// Every transform in catalogue order, the order of picker sections and tie-breaks.
const std::vector<TextTransform>& allCases();
std::string_view id(TextTransform transform);
std::string_view title(TextTransform transform);
std::string_view detail(TextTransform transform);
// The name of the platform symbol image drawn beside the transform.
std::string_view symbol(TextTransform transform);
// Extra lower-case search words for the picker.
const std::vector<std::string_view>& aliases(TextTransform transform);
}  // namespace textTransform

// What a transform gives: the transformed text, or the sentence to show the user.
struct TransformOutcome {
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Failure {
    std::string sentence;
    bool operator==(const Failure&) const = default;
  };
  std::variant<Text, Failure> value;

  static TransformOutcome ofText(std::string value) { return {Text{std::move(value)}}; }
  static TransformOutcome ofFailure(std::string sentence) { return {Failure{std::move(sentence)}}; }

  // The transformed text, or nothing for a failure.
  std::optional<std::string> text() const;
  // The failure sentence, or nothing for a text.
  std::optional<std::string> failure() const;
  bool operator==(const TransformOutcome&) const = default;
};

namespace TransformGate {

enum class Verdict { ok, secret, notText, tooLong, empty };
std::string_view toString(Verdict verdict);

inline constexpr std::size_t maxLength = 400000;  // characters

// Whether `text` has more than maxLength characters, counting no further than that.
bool isTooLong(std::string_view text);

// Whether an item may be transformed; only `ok` says yes. Images and files are no text, a
// blank text is empty, more than maxLength characters is too long (tested before the secret
// test, which is the clipboard's own: texts of 20,000 characters or more count as not secret).
Verdict check(std::string_view text, ClipKind kind);

// Whether a transform's output must be handled as a secret: a credential, or a payment card
// number that passes its check. Empty texts and texts of 20,000 characters or more are not,
// as with the clipboard's own secret test.
bool resultIsSecret(std::string_view text);

}  // namespace TransformGate

// Counts of a text: user-perceived characters, words by the word break rules, and lines split
// at every line break (a carriage return with a line feed as one).
struct TextStats {
  std::size_t characters = 0;
  std::size_t words = 0;
  std::size_t lines = 0;

  TextStats() = default;
  explicit TextStats(std::string_view text);

  // "1,234 characters · 1 word · 3 lines", numbers grouped as `locale` groups them (an ICU
  // locale id such as "en_US").
  std::string summary(const std::string& locale) const;
  // "1,234 chars · 3 lines".
  std::string compact(const std::string& locale) const;
  bool operator==(const TextStats&) const = default;
};

}  // namespace kelvo
