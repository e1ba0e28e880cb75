// What a search may match when redaction is on: the texts as the read tools show them, with
// what the redactor hid out of reach of every term.
//
// A search whose query runs against the stored text answers "is this guess right?" about a
// value that the answer itself shows only as "[SECRET]". So, with redaction on, the tools
// keep a row only when the query matches its texts as shown: each placeholder stands for a
// hidden stretch that no word of the query can match, begin right after or reach across (the
// placeholder's own letters do not count either: "phone" does not find "[PHONE]", which the
// index could not confirm without reading the hidden value). Matching is the index's own
// (see Platform/FtsMatch.h) or SQLite's LIKE, so a row kept here is one that the stored-text
// query also finds, whatever the hidden stretch holds.
//
// Pure and safe to call from any thread at the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Sqlite/FtsMatch.h"

namespace kelvo::shown {

// A text as shown, and where its placeholders stand in it.
struct Text {
  std::string text;
  std::vector<fts::Range> hidden;
};

// `stored` as the tools show it: redacted when `redact`, else as it is.
Text of(std::string_view stored, bool redact);

// The words of a shown text, as the index's tokenizer cuts them, placeholders hidden.
std::vector<std::string> words(const Text& text);
// The words of `stored` as shown.
std::vector<std::string> words(std::string_view stored, bool redact);

// `stored` as the stores' shown indexes keep it: redacted, each placeholder replaced by
// `fts::hole`, so that the index matches a term exactly where `words` finds it, and neither a
// term nor an exact comparison ever meets a placeholder's own letters.
std::string indexed(std::string_view stored);
// The same of a text already shown (`of(stored, true)`).
std::string indexed(const Text& shown);

// For each text, whether the redactor hides any of it, as `of` would; one pass for them all.
std::vector<bool> hidesAny(const std::vector<std::string>& texts);

// SQLite's LIKE of `pattern` over a shown text: "%" covers any run of characters, "_" one
// character, ASCII letters match without regard to case and every other character only
// itself. Only "%" covers a placeholder.
bool like(std::string_view pattern, const Text& text);

}  // namespace kelvo::shown
