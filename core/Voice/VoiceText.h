// The one spoken form in which every transcript is compared: lower-case words of letters,
// marks and digits separated by single spaces, numbers and money spelled the way people say
// them ("2 point 5", "5 dollars", "50 percent"), common variants of a word unified ("wi fi"
// becomes "wifi"), and lead-ins, tails and filler sounds removed. Also spoken numbers
// (`VoiceNumber`) and spoken calculations rewritten as calculator text (`VoiceMath`).
//
// Transcripts come from outside: every regular expression here runs under a time limit that
// grows with the text (a search that runs out of time changes nothing, or counts as no
// match), and a long transcript costs time in proportion to its length.
//
// Pure functions over constant tables, safe from any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

namespace VoiceText {

// The canonical spoken form of a transcript: only lower-cased letters, marks and numbers with
// single spaces between words, no space at either end; may be empty.
std::string normalize(std::string_view text);

// `text` with every space (U+0020) removed.
std::string joined(std::string_view text);

// The 20 whole-word replacements of the normal form, in the order they are applied; both
// sides carry one space at each end.
std::span<const std::pair<std::string_view, std::string_view>> spellings();
// Filler sounds dropped wherever they stand.
std::span<const std::string_view> fillerWords();
// Lead-in and tail phrases stripped from the ends, in the order they are tried.
std::span<const std::vector<std::string_view>> leading();
std::span<const std::vector<std::string_view>> trailing();

}  // namespace VoiceText

namespace VoiceNumber {

// The number a normalised spoken text names ("seventy five percent" 75, "a hundred" 100,
// "half" 50, "-5" -5), or nothing. A single word of digits reads at any size that fits 64
// bits; numbers above 100 spoken in words give nothing.
std::optional<std::int64_t> parse(std::string_view text);

}  // namespace VoiceNumber

namespace VoiceMath {

// Calculator text for a normalised spoken question: "what is 18 percent of 240" becomes
// "18% of 240", "how many feet in a mile" becomes "1 mile in feet". Text that no rule applies
// to comes back reshaped only by the rules that did apply; the caller decides whether it is a
// calculation.
std::string query(std::string_view text);

}  // namespace VoiceMath

}  // namespace kelvo
