#include "SelectionBar/SelectionWebSearch.h"

#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

std::string_view toString(WebSearchEngine engine) {
  switch (engine) {
    case WebSearchEngine::google:
      return "google";
    case WebSearchEngine::duckDuckGo:
      return "duckDuckGo";
    case WebSearchEngine::bing:
      return "bing";
    case WebSearchEngine::perplexity:
      return "perplexity";
    case WebSearchEngine::kagi:
      return "kagi";
  }
  return "google";
}

std::optional<WebSearchEngine> webSearchEngineFromString(std::string_view raw) {
  for (WebSearchEngine engine : WebSearchEngineInfo::allCases)
    if (toString(engine) == raw) return engine;
  return std::nullopt;
}

namespace WebSearchEngineInfo {

std::string_view name(WebSearchEngine engine) {
  switch (engine) {
    case WebSearchEngine::google:
      return "Google";
    case WebSearchEngine::duckDuckGo:
      return "DuckDuckGo";
    case WebSearchEngine::bing:
      return "Bing";
    case WebSearchEngine::perplexity:
      return "Perplexity";
    case WebSearchEngine::kagi:
      return "Kagi";
  }
  return "Google";
}

std::string_view id(WebSearchEngine engine) {
  return toString(engine);
}

std::string_view host(WebSearchEngine engine) {
  switch (engine) {
    case WebSearchEngine::google:
      return "www.google.com";
    case WebSearchEngine::duckDuckGo:
      return "duckduckgo.com";
    case WebSearchEngine::bing:
      return "www.bing.com";
    case WebSearchEngine::perplexity:
      return "www.perplexity.ai";
    case WebSearchEngine::kagi:
      return "kagi.com";
  }
  return "www.google.com";
}

std::string_view path(WebSearchEngine engine) {
  return engine == WebSearchEngine::duckDuckGo ? "/" : "/search";
}

std::optional<std::string> query(std::string_view text) {
  // Broken bytes would otherwise travel escaped as they are; repaired, they read as U+FFFD.
  if (!text::isValidUTF8(text)) return query(text::repairUTF8(text));
  std::string out;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // The next word: a run of characters between white space and line breaks.
    std::size_t begin = offset;
    while (begin < text.size()) {
      std::size_t next = begin;
      if (!text::isWhitespaceOrNewline(text::nextCodePoint(text, next))) break;
      begin = next;
    }
    std::size_t end = begin;
    while (end < text.size()) {
      std::size_t next = end;
      if (text::isWhitespaceOrNewline(text::nextCodePoint(text, next))) break;
      end = next;
    }
    offset = end;
    if (end == begin) break;
    const std::string_view word = text.substr(begin, end - begin);
    if (out.empty()) {
      // The query never exceeds the cap, so counting the candidate whole stays cheap; a long
      // first word is counted only up to the cap.
      if (text::graphemeCount(text::graphemePrefix(word, maxQueryLength + 1)) > maxQueryLength) {
        out = std::string(text::graphemePrefix(word, maxQueryLength));
        break;
      }
      out = std::string(word);
      continue;
    }
    std::string candidate = out + " ";
    candidate += text::graphemePrefix(word, maxQueryLength + 1);
    if (text::graphemeCount(candidate) > maxQueryLength ||
        word.size() > candidate.size() - out.size() - 1)
      break;
    out = std::move(candidate);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> url(WebSearchEngine engine, std::string_view text) {
  const std::optional<std::string> q = query(text);
  if (!q) return std::nullopt;
  url::Components components;
  components.scheme = "https";
  components.host = std::string(host(engine));
  components.path = std::string(path(engine));
  // The query set escapes "+", so no plus sign can read as a blank on the engine's side.
  components.queryItems.push_back({"q", *q});
  return url::build(components);
}

}  // namespace WebSearchEngineInfo

}  // namespace kelvo
