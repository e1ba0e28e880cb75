// The user's own terms (names, acronyms, identifiers) for the polish prompt's "spell these
// exactly" line: found in the names and texts of the user's snippets, and put in order for one
// draft so that the terms the draft or thread uses come first.
//
// Lengths count user-perceived characters; comparisons are exact unless a function says it
// lower-cases. Pure functions over constant tables built once; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::PolishDictionary {

// Lower-case words that are never terms ("the", "monday", "screenshot", ...).
const std::set<std::string, std::less<>>& common();

// The words of `text`: runs of letters, marks, digits, apostrophes, full stops and hyphens,
// with apostrophes, full stops and hyphens trimmed from both ends ("release-2.1" and
// "don't" stay whole). Empty pieces are dropped.
std::vector<std::string> words(std::string_view text);

// Whether `word` looks like a name or an identifier: 3 to 30 characters, not a common word,
// holding a letter, and with an inner capital, or all capitals and digits up to 6 characters,
// or (outside a sentence start) a capital followed by lower-case letters, digits and "-".
bool isTermShaped(std::string_view word, bool sentenceStart);

// Terms seen at least twice, counting 2 per snippet-name use and 1 per use in a text (where a
// sentence's first word is judged as a sentence start), by count and then by text, at most
// `limit` of them.
std::vector<std::string> seed(const std::vector<std::string>& snippetNames,
                              const std::vector<std::string>& texts, std::int64_t limit);

// `terms` trimmed, blanks and case-insensitive repeats dropped, with the terms the draft or
// thread uses (also inflected or slightly misspelled: the same first three letters and at most
// two characters more or fewer) first, each group in the given order; at most `cap` terms.
std::vector<std::string> relevant(const std::vector<std::string>& terms, std::string_view draft,
                                  const std::optional<std::string>& thread, std::int64_t cap);

}  // namespace kelvo::PolishDictionary
