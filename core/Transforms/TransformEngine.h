// Runs one text transform on a text: the dispatch of all 23 transforms with their failure
// sentences, the case transforms, and the line, Markdown, link and encoding transforms.
//
// Pure functions; the fixed word lists and patterns are built once. Safe to call from any
// thread at the same time. `locale` (an ICU locale id such as "en_US") is the user's, for the
// one transform whose result depends on it, sorting lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Transforms/TextTransform.h"

namespace kelvo::TransformEngine {

TransformOutcome apply(TextTransform transform, std::string_view text, const std::string& locale);

// ---- Case ----------------------------------------------------------------------------------

// Capitalises each word except small words ("of", "the" …) inside a line; text written all
// in capitals is lower-cased first, mixed case keeps its capitals ("iPhone", "NASA").
std::string titleCase(std::string_view text);
// Lower-cases, then capitalises the first letter of each sentence and every lone "i".
std::string sentenceCase(std::string_view text);
// The words of an identifier or phrase: apostrophes dropped, diacritics and width folded
// (letter case kept), split at everything that is neither a letter nor a number and between a
// lower and an upper case letter ("myURLValue" gives "my", "URL", "Value").
std::vector<std::string> identifierWords(std::string_view text);
// `transform` is camelCase, snakeCase or kebabCase (any other reads as kebabCase); fails with
// "No letters or numbers to join" when there are no words.
TransformOutcome identifier(TextTransform transform, std::string_view text);

// ---- Lines, markup and encodings ------------------------------------------------------------

std::string trimWhitespace(std::string_view text);
std::string removeLineBreaks(std::string_view text);
std::string plainText(std::string_view text);
// Non-blank lines in the order a file browser lists names in `locale`; stable.
std::string sortLines(std::string_view text, const std::string& locale);
std::string dedupeLines(std::string_view text);
std::string blockquote(std::string_view text);
std::string codeBlock(std::string_view text);
TransformOutcome cleanLinks(std::string_view text);
std::string urlEncode(std::string_view text);
TransformOutcome urlDecode(std::string_view text);
std::string base64Encode(std::string_view text);
TransformOutcome base64Decode(std::string_view text);

namespace detail {
// Linear scans that give exactly what the named ICU pattern gives with replace-all, where the
// pattern itself takes time quadratic in the text. Exposed for the differential tests.
std::string removeTrailingWhitespace(std::string_view text);     // "\s+$" → ""
std::string removeTrailingSpacesAndTabs(std::string_view text);  // "[ \t]+$" → ""
std::string replaceImages(std::string_view text);  // "!\[([^\]]*)\]\([^)]*\)" → "$1"
std::string replaceLinks(std::string_view text);   // "\[([^\]]+)\]\([^)]*\)" → "$1"
std::string replaceBold(std::string_view text);    // "(\*\*|__)(?=\S)(.+?)(?<=\S)\1" → "$2"
std::string replaceStrikethrough(std::string_view text);  // "~~(?=\S)(.+?)(?<=\S)~~" → "$1"
}  // namespace detail

}  // namespace kelvo::TransformEngine
