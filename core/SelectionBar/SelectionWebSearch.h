// The web search engines the selection bar's "Search …" action can use, and the search
// address of a selection for each.
//
// The query is the selection's words joined by single blanks, cut to 300 characters at a word
// boundary; it travels in the parameter "q", percent-encoded except for the unreserved
// characters and "!$'()*,;:@/?", so that a "+" in the selection reaches the engine as a plus
// and not as a blank. Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

enum class WebSearchEngine { google, duckDuckGo, bing, perplexity, kagi };

// The raw value and id: the case name ("duckDuckGo").
std::string_view toString(WebSearchEngine engine);
std::optional<WebSearchEngine> webSearchEngineFromString(std::string_view raw);

namespace WebSearchEngineInfo {

inline constexpr std::array<WebSearchEngine, 5> allCases{
    WebSearchEngine::google, WebSearchEngine::duckDuckGo, WebSearchEngine::bing,
    WebSearchEngine::perplexity, WebSearchEngine::kagi};

inline constexpr std::size_t maxQueryLength = 300;  // user-perceived characters

// "Google", "DuckDuckGo", "Bing", "Perplexity", "Kagi".
std::string_view name(WebSearchEngine engine);
std::string_view id(WebSearchEngine engine);
// The host of the engine's public web search ("www.google.com").
std::string_view host(WebSearchEngine engine);
// "/" for DuckDuckGo, "/search" for the others.
std::string_view path(WebSearchEngine engine);

// The selection's words joined by one blank, at most 300 characters (a first word that is
// longer is cut); nothing when the text has no words.
std::optional<std::string> query(std::string_view text);

// "https://", the host, the path and "?q=" with the encoded query; nothing without a query.
std::optional<std::string> url(WebSearchEngine engine, std::string_view text);

}  // namespace WebSearchEngineInfo

}  // namespace kelvo
