// Turns the short phrase of a memory search (typed or spoken by the user, or passed in by an
// AI coding tool) into a `MemoryQuery`: the folded content words, the text to embed for
// meaning search, an optional time window with a label for people, and an optional kind.
//
// The phrase is outside input of any length and content; parsing never fails and never
// throws. The current instant and the calendar are parameters. The parser keeps four
// constant tables, built once on first use and shared read-only; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Memory/MemoryModel.h"
#include "Platform/CalendarValue.h"

namespace kelvo {

struct MemoryQuery {
  std::string raw;  // the phrase exactly as passed in
  // kept content words, folded, in phrase order: each once, as many as `FtsTermList` keeps
  std::vector<std::string> terms;
  std::string semanticText;  // the kept words joined with single spaces
  std::optional<calendar::DateInterval> window;
  std::optional<std::string> windowLabel;
  std::optional<MemoryKind> kind;

  // No terms, no window and no kind: a search for nothing.
  bool isEmpty() const { return terms.empty() && !window && !kind; }

  bool operator==(const MemoryQuery&) const = default;
};

namespace MemoryQueryParser {

MemoryQuery parse(std::string_view phrase, Date now, const calendar::Calendar& calendar);

// The words dropped from every query ("the", "from", "ago" ...).
bool isStopword(std::string_view word);
// The kind a word names ("shot" is a screenshot, "claude" an answer), or nothing.
std::optional<MemoryKind> kindWord(std::string_view word);

// The phrase folded and cut at every character that is not a letter, mark or number.
std::vector<std::string> tokens(std::string_view phrase);

}  // namespace MemoryQueryParser
}  // namespace kelvo
