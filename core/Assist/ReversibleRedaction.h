// Numbered placeholders for the sensitive values of a text that goes to a language model, and
// the way back: "[EMAIL_1]" stands for the first e-mail address, and restore() puts the value
// back into the model's answer. The spans are the shared redactor's (Redactor::matches, line
// rules included); this only numbers, remembers and restores.
//
// Several texts of one request can share one numbering: a redaction made `continuing` an
// earlier one keeps that one's placeholders and numbers new values after them.
//
// Beside it, RedactionCut shortens a text without cutting a sensitive span in two, for texts
// that are redacted after they are cut.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace kelvo {

class ReversibleRedaction {
 public:
  explicit ReversibleRedaction(std::string_view text);
  // Continues the numbering and the value map of `earlier` when it is given.
  ReversibleRedaction(std::string_view text, const ReversibleRedaction* earlier);

  // The text with every sensitive span replaced by its placeholder.
  const std::string& text() const { return text_; }
  // Placeholder to the value it hides, for this redaction and every one it continued.
  const std::map<std::string, std::string>& values() const { return values_; }

  // `answer` with every placeholder of values() replaced by its value, in one pass from left to
  // right: a restored value is never read again for placeholders. Everything else, placeholders
  // the model altered included, stays as written.
  std::string restore(std::string_view answer) const;

  bool operator==(const ReversibleRedaction&) const = default;

 private:
  std::string text_;
  std::map<std::string, std::string> values_;
};

namespace RedactionCut {

// The longest prefix of `text` with at most `maxCharacters` user-perceived characters that
// ends outside every sensitive span the redactor finds: a cut inside a span moves back to the
// span's start, so no part of the span is kept.
std::string_view head(std::string_view text, std::size_t maxCharacters);

// The longest suffix with at most `maxCharacters` characters that starts outside every
// sensitive span: a cut inside a span moves forward to the span's end.
std::string_view tail(std::string_view text, std::size_t maxCharacters);

}  // namespace RedactionCut

}  // namespace kelvo
