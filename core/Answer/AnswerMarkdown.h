// Reading an assistant's answer while it streams in: the blocks of a partial answer, read
// after its last line has been given the inline closing markers it still lacks, so that a
// half-written code span or bold run shows styled instead of as stray backticks or asterisks.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Polish/PolishFormats.h"
#include "Polish/PolishMarkdown.h"

namespace kelvo::AnswerMarkdown {

// With `streaming`, the blocks of closingOpenMarkers(text); otherwise those of the text itself.
std::vector<PolishMarkdown::Block> blocks(std::string_view text, bool streaming);

// The text with the open code span or bold run of its last line closed. Earlier lines, a text
// inside an open fenced code block and a text ending with a line feed are left as they are;
// single-asterisk emphasis, links, tables and quotes are not completed.
std::string closingOpenMarkers(std::string_view text);

// How a finished answer is pasted into the app that receives it, by the same app rule as
// polished text (no field role, no page address).
PolishPasteFormat pasteFormat(const std::optional<std::string>& bundleID,
                              const std::optional<std::string>& appName,
                              const std::optional<std::string>& windowTitle);

}  // namespace kelvo::AnswerMarkdown
