// Sizes of a polish or rewrite request: a rough token estimate of a text, the output-token
// limit of a request from the length of its draft, the time the request may take, and the
// largest draft a run accepts.
//
// Sizes count UTF-8 bytes, not characters: a quarter of the bytes is close enough to the
// service's tokens for setting limits, and needs no tokeniser. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvo::PolishBudget {

// The largest draft, in user-perceived characters, that a polish run takes.
inline constexpr std::int64_t maxDraftCharacters = 12000;

// (bytes + 3) / 4, and 1 for the empty text: never below 1.
std::int64_t estimateTokens(std::string_view text);

// The output limit of a rewrite: 4000 plus three times the draft's estimate, at most 12000.
std::int64_t maxTokensRewriting(std::string_view draft);

// The output limit of a polish: twice the draft's estimate within 64 to 2000; with a writing
// guide a quarter more plus 32 (128 at least), at most 2000.
std::int64_t maxTokens(std::string_view draft, bool guided);

// Seconds the whole request may take: 10 (20 for a Sonnet model), 10 more when the system
// prompt passes 20,000 tokens, 15 more for a rewrite, at most 45.
double timeout(std::string_view model, std::int64_t systemTokens, bool rewrite);

}  // namespace kelvo::PolishBudget
