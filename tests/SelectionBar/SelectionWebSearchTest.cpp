/*
 * Checks how selected text becomes a web search: the text is cleaned and shortened into a query,
 * then an engine's host and path are joined with the percent-encoded query. The engine table is
 * checked for its order, ids, names and addresses. The last test has Python build the same
 * addresses from query(), host() and path(), so the encoding is compared with an independent one.
 */
#include "SelectionBar/SelectionWebSearch.h"

#include <gtest/gtest.h>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using namespace WebSearchEngineInfo;

TEST(WebSearchEngine, Query) {
  const std::string word299(299, 'a');
  // Text over 300 characters loses whole words from its end, and a single word that is too long is
  // cut at 300. Here 299 + 1 + 5 makes 305, so "bcdef" goes with its space; 298 + 1 + 1 makes 300
  // and stays.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  one \t two\n\nthree\r\n", "one two three"},
      {"a\u2028b\u00A0c", "a b c"},  // line and no-break separators are white space too
      {std::string(301, 'x'), std::string(300, 'x')},
      {word299 + " bcdef", word299},  // the next word would bring it to 305
      {word299.substr(0, 298) + " b", word299.substr(0, 298) + " b"},  // exactly 300
      {" \n\t \r\n", std::nullopt},
      {"", std::nullopt},
      {"caf\xC3", "caf\xEF\xBF\xBD"},  // a broken byte becomes U+FFFD
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(query(text), expected) << text.substr(0, 40);
}

TEST(WebSearchEngine, Engines) {
  struct Case {
    WebSearchEngine engine;
    std::string id, name, url;
  } cases[] = {
      {WebSearchEngine::google, "google", "Google", "https://www.google.com/search?q=1%2B1%20sum"},
      {WebSearchEngine::duckDuckGo, "duckDuckGo", "DuckDuckGo",
       "https://duckduckgo.com/?q=1%2B1%20sum"},
      {WebSearchEngine::bing, "bing", "Bing", "https://www.bing.com/search?q=1%2B1%20sum"},
      {WebSearchEngine::perplexity, "perplexity", "Perplexity",
       "https://www.perplexity.ai/search?q=1%2B1%20sum"},
      {WebSearchEngine::kagi, "kagi", "Kagi", "https://kagi.com/search?q=1%2B1%20sum"},
  };
  // The loop indexes both tables by i, so a size mismatch must stop the test before it reads past
  // the end of cases.
  ASSERT_EQ(std::size(cases), allCases.size());
  for (std::size_t i = 0; i < allCases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allCases[i], c.engine);
    EXPECT_EQ(id(c.engine), c.id);
    EXPECT_EQ(name(c.engine), c.name);
    EXPECT_EQ(webSearchEngineFromString(c.id), c.engine);
    // url() takes the raw text. "+" has to become %2B, since a bare plus in a query string is
    // commonly read as a space.
    EXPECT_EQ(url(c.engine, "1+1 sum"), c.url);
    EXPECT_EQ(url(c.engine, " \n "), std::nullopt);
  }
  EXPECT_EQ(webSearchEngineFromString("Google"), std::nullopt);
}

// Each engine's address equals one built with Python's quote() and the same safe set, over a
// corpus of scripts, symbols and reserved characters; Python runs once for the whole table.
TEST(WebSearchEngine, AddressesMatchPythonQuote) {
  // One entry holds a tab, which query() turns into a space before it can break the tab-separated
  // input below. Each entry must give a query, as the result is dereferenced.
  const std::vector<std::string> corpus = {"1+1 sum",
                                           "a&b=c#d",
                                           "50% off?",
                                           "naïve café",
                                           "日本語 テキスト",
                                           "emoji 🙂👍🏽",
                                           "path/to/file:line",
                                           "\"quoted\" 'single' (paren) [bracket] {brace}",
                                           "a~b_c-d.e",
                                           "tab\there",
                                           "!$'()*,;:@/?",
                                           "<html> & \\ ^ ` |",
                                           "Ελληνικά кириллица עברית",
                                           "x%20y"};
  std::string input;
  for (const std::string& text : corpus) {
    for (WebSearchEngine engine : allCases) {
      input +=
          std::string(host(engine)) + "\t" + std::string(path(engine)) + "\t" + *query(text) + "\n";
    }
  }
  // The input ends in a line feed, so the last piece of the split is empty and is dropped.
  const std::string script =
      "import sys, urllib.parse\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    host, path, q = line.split('\\t', 2)\n"
      "    print('https://' + host + path + '?q=' + urllib.parse.quote(q, "
      "safe=\"!$'()*,;:@/?\"))\n";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t start = 0;
  for (const std::string& text : corpus) {
    for (WebSearchEngine engine : allCases) {
      // Python answers in input order, so the same nested loops walk its output line by line.
      const std::size_t end = result.out.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(url(engine, text), result.out.substr(start, end - start)) << text;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace kelvo
