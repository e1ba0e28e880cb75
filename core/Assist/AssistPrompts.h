// The texts the form-fill assistant sends to a language model, and the parsers of the answers:
// filling a form from a document, re-ranking menu search results, and locating a control in a
// screenshot. The desktop program makes the calls; it takes the texts from here and hands the
// answers back.
//
// Everything that leaves the machine passes the redactor: redactedFill (for a model off the
// machine) numbers the sensitive values so the answer can get them back, and the re-rank and
// locate texts are redacted outright. fill() is the same prompt in clear, for the on-device
// model only.
//
// Answers are read leniently: unusable answers give empty results, never errors; JSON is read
// with a nesting cap. Pure functions, callable from any thread.
#pragma once

#include "Assist/FormModel.h"
#include "Assist/MenuSearch.h"
#include "Assist/ReversibleRedaction.h"
#include "Platform/Geometry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::AssistPrompts {

// Characters of the document that go into a fill prompt.
inline constexpr std::size_t maxDocumentCharacters = 4000;
// Characters of a candidate's help text in a re-rank prompt.
inline constexpr std::size_t maxHelpCharacters = 80;

struct Location {
  std::optional<geometry::Rect> rect;  // screenshot pixels, origin at the top-left
  std::string hint;
  std::optional<std::string> path;
  bool operator==(const Location&) const = default;
};

struct RedactedFill {
  std::string prompt;
  ReversibleRedaction redaction;
};

// The system text of a fill request.
extern const std::string_view fillInstructions;

// The user text of a fill request, in clear: for the on-device model only. Lists every
// fillable field (FormField::fillable) and the document's first 4,000 characters.
std::string fill(std::string_view text, const std::vector<FormField>& fields);

// The fill text for a model off the machine: the document is cut at 4,000 characters without
// splitting a sensitive span (a span across the cut is left out whole), then the whole text is
// redacted; `redaction` restores the values in the answer.
RedactedFill redactedFill(std::string_view text, const std::vector<FormField>& fields);

// Field id to answered value, for the ids in `validIDs`: lines such as "3: Blue", "3. Blue",
// "3) Blue"; "-", "none", "n/a" and the like are no answer; a later line for an id wins.
std::map<std::int64_t, std::string> parseFill(std::string_view answer,
                                              const std::set<std::int64_t>& validIDs);

// The re-rank text for the candidates, numbered from 1; redacted.
std::string rerank(std::string_view question, std::string_view app,
                   const std::vector<UIEntry>& candidates);
// The zero-based index of the candidate named by the first number in the answer.
std::optional<std::size_t> parseRerank(std::string_view answer, std::int64_t count);

// The text that goes with a screenshot of `imageSize` pixels; redacted.
std::string locate(std::string_view question, std::string_view app, geometry::Size imageSize);
// The control the answer points at, cut to the image; a rectangle too small or covering
// (nearly) the whole image is left out.
std::optional<Location> parseLocation(std::string_view answer, geometry::Size imageSize);
// A rectangle in screenshot pixels as a rectangle in the window frame's coordinates (y down).
geometry::Rect screenRect(const geometry::Rect& rect, geometry::Size imageSize,
                          const geometry::Rect& windowFrame);

}  // namespace kelvo::AssistPrompts
