// Key-value pairs of a source document (a booking confirmation, an invoice, a page turned into
// text), found without a model: "label: value", a label and its value across a wide gap or a
// tab, a label line followed by its value line, and the first e-mail address, phone number and
// web address anywhere. Also reads a model's answer that lists pairs, as "key: value" lines or
// as one JSON object.
//
// Pure functions, callable from any thread; nothing fails. Text from outside is read as UTF-8
// with ill-formed bytes repaired to U+FFFD.
#pragma once

#include "Assist/FormModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::KeyValueExtractor {

// The longest value kept, in user-perceived characters.
inline constexpr std::size_t maxValueLength = 400;

// The labelled pairs of a document in document order, then at most one inferred pair each for
// "Email", "Phone" and "Website". The first pair of a key wins (keys compare by their words).
std::vector<ExtractedPair> extract(std::string_view text);

// The pairs a model's answer names: the string, number and boolean members of a JSON object
// (numbers as written in the answer, booleans as "1" and "0"), ordered by name; or else the
// "key: value" lines in order.
std::vector<ExtractedPair> parseModelReply(std::string_view answer);

// `text` without a surrounding Markdown code fence, trimmed.
std::string stripFences(std::string_view text);

// ---- The steps of extract, each with its own rules ----------------------------------------

// The key/value pairs of one line: two parts split at a tab or a wide gap whose first is a
// key, or else the pairs around colons of every part.
std::vector<std::pair<std::string, std::string>> pairs(std::string_view line);
// The pairs around the colons of one part of a line.
std::vector<std::pair<std::string, std::string>> colonPairs(std::string_view part);
// A cell split at a gap of three or more spaces, or at two spaces into exactly two parts.
std::vector<std::string> splitOnWideGaps(std::string_view cell);
// The label of a line that holds only a label ("Check-in:", or a bare "Email").
std::optional<std::string> labelOnly(std::string_view line);
// Whether a text can be a key: starts with a letter, at most 40 characters and 5 words, no
// final "." (except "no."), no "@" or "http".
bool isKeyLike(std::string_view text);

// The first matches of the three patterns over a text, or nothing (also when a search runs out
// of time). The e-mail search runs only where "@" occurs.
std::optional<std::string> firstEmail(std::string_view text);
std::optional<std::string> firstPhone(std::string_view text);
std::optional<std::string> firstWebAddress(std::string_view text);

}  // namespace kelvo::KeyValueExtractor
