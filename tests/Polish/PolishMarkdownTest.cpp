/*
 * Holds the Markdown reader and its writers to exact results, with tables of input and expected
 * value. One worked document goes through blocks, html, plain, visibleText and runs, so that the
 * outputs can be read against each other; later tables take block reading, inline reading and
 * single writers apart. Inline reading is also compared with a reference built here on a regular
 * expression, over thousands of pseudo-random lines. The last test feeds long lines whose openers
 * never find their closers, where repeated scanning would cost quadratic time.
 */
#include "Polish/PolishMarkdown.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

namespace md = PolishMarkdown;
using md::Block;
using md::Item;
using MdRun = md::Run;
using md::Span;

// Span is filled by position: text, bold, italic, code, link. Ordinary text has no link value at
// all, which is not the same as an empty target.
Span plainSpan(std::string t) {
  return Span{std::move(t), false, false, false, std::nullopt};
}
Span boldSpan(std::string t) {
  return Span{std::move(t), true, false, false, std::nullopt};
}
Span italicSpan(std::string t) {
  return Span{std::move(t), false, true, false, std::nullopt};
}
Span linkSpan(std::string t, std::string target) {
  return Span{std::move(t), false, false, false, std::move(target)};
}

// The numbered item follows the nested bullet without a blank line, so one list holds two kinds
// and two levels. The angle brackets in the code check escaping in HTML and their literal survival
// in the other outputs.
const char* const kWorkedExample =
    "# Plan\nIntro **bold** line\nsecond line\n\n- one\n  - two\n1. three\n\n```sh\necho "
    "<hi>\n```";

TEST(PolishMarkdownWorkedExample, BlocksAndEveryWriter) {
  // The list stays a single block with three items; splitting it by kind is left to the writers.
  // The second field of an item is its level, so two columns of indent give "two" level 1, and the
  // last is the number, set only for "three".
  const std::vector<Block> expected = {
      md::block::Heading{1, "Plan"},
      md::block::Paragraph{{"Intro **bold** line", "second line"}},
      md::block::List{
          {Item{false, 0, "one", {}}, Item{false, 1, "two", {}}, Item{true, 0, "three", 1}}},
      md::block::Code{"sh", "echo <hi>", true},
  };
  EXPECT_EQ(md::blocks(kWorkedExample), expected);
  // Headings come out one level lower, so level 1 becomes h2. The mixed list is closed and
  // reopened as an ordered one, without a start attribute because its first number is 1.
  EXPECT_EQ(md::html(kWorkedExample),
            "<h2>Plan</h2>\n"
            "<p>Intro <b>bold</b> line<br>\nsecond line</p>\n"
            "<ul>\n<li>one<ul>\n<li>two</li></ul>\n</li></ul>\n<ol>\n<li>three</li></ol>\n"
            "<pre><code class=\"language-sh\">echo &lt;hi&gt;</code></pre>\n");
  EXPECT_EQ(md::plain(kWorkedExample),
            "Plan\n\nIntro bold line\nsecond line\n\n- one\n  - two\n1. three\n\necho <hi>");
  // Unlike plain, this output drops list markers and the blank lines between blocks.
  EXPECT_EQ(md::visibleText(kWorkedExample),
            "Plan\nIntro bold line\nsecond line\none\ntwo\nthree\necho <hi>");
  // The last field is true on the first run of a block that has another block before it. The
  // heading opens the document and gets false, "Intro" gets true, and "second line" gets false
  // because it continues the same paragraph.
  const std::vector<MdRun> runs = {
      {MdRun::Kind::heading(1), 0, {plainSpan("Plan")}, false},
      {MdRun::Kind::paragraph(),
       0,
       {plainSpan("Intro "), boldSpan("bold"), plainSpan(" line")},
       true},
      {MdRun::Kind::paragraph(), 0, {plainSpan("second line")}, false},
      {MdRun::Kind::bullet(), 0, {plainSpan("one")}, true},
      {MdRun::Kind::bullet(), 1, {plainSpan("two")}, false},
      {MdRun::Kind::number(1), 0, {plainSpan("three")}, false},
      {MdRun::Kind::code(), 0, {Span{"echo <hi>", false, false, true, {}}}, true},
  };
  EXPECT_EQ(md::runs(kWorkedExample), runs);
}

struct BlocksCase {
  const char* text;
  std::vector<Block> expected;
};

// A line that misses a marker's conditions falls back to paragraph text instead of being dropped:
// "#Title" lacks the blank, "####### x" has seven hashes, "1000. x" has four digits, and "-" has
// no item text.
TEST(PolishMarkdownReader, Blocks) {
  using namespace md::block;
  // Closing hashes go only after a blank and only if text remains, so "# a ## ##" gives "a ##" and
  // "# ##" gives "##". An item one column deeper keeps its level, two columns add one. A fence
  // closes on a run at least as long as its opener: four backticks are not closed by three, and
  // the flag in Code then stays false. A table needs two columns, yet a body row may hold more
  // cells than the header. Trailing empty quote lines vanish, and a quote with nothing else yields
  // no block.
  const std::vector<BlocksCase> cases = {
      {"# Title", {Heading{1, "Title"}}},
      {"## Title ##", {Heading{2, "Title"}}},
      {"#Title", {Paragraph{{"#Title"}}}},
      {"#", {Paragraph{{"#"}}}},
      {"####### x", {Paragraph{{"####### x"}}}},
      {"   ### x", {Heading{3, "x"}}},
      {"# a ## ##", {Heading{1, "a ##"}}},
      {"# ##", {Heading{1, "##"}}},
      {"# a\t\u3000##", {Heading{1, "a"}}},
      {"- a\n\n- b", {List{{Item{false, 0, "a", {}}, Item{false, 0, "b", {}}}}}},
      {"- a\nnext", {List{{Item{false, 0, "a", {}}}}, Paragraph{{"next"}}}},
      {"- a\n  more", {List{{Item{false, 0, "a more", {}}}}}},
      {"- a\n\n  more", {List{{Item{false, 0, "a more", {}}}}}},
      {"- a\n  - b\n    - c\n- d",
       {List{{Item{false, 0, "a", {}}, Item{false, 1, "b", {}}, Item{false, 2, "c", {}},
              Item{false, 0, "d", {}}}}}},
      {"- a\n - b", {List{{Item{false, 0, "a", {}}, Item{false, 0, "b", {}}}}}},
      {"- a\n\t- b", {List{{Item{false, 0, "a", {}}, Item{false, 1, "b", {}}}}}},
      {"  - a\n  - b", {List{{Item{false, 0, "a", {}}, Item{false, 0, "b", {}}}}}},
      {"1. a\n2) b\n10. c",
       {List{{Item{true, 0, "a", 1}, Item{true, 0, "b", 2}, Item{true, 0, "c", 10}}}}},
      {"1000. x", {Paragraph{{"1000. x"}}}},
      {"1.x", {Paragraph{{"1.x"}}}},
      {"1.", {Paragraph{{"1."}}}},
      {"-", {Paragraph{{"-"}}}},
      {"\u2022 point", {List{{Item{false, 0, "point", {}}}}}},
      {"\u0663. x", {List{{Item{true, 0, "x", {}}}}}},
      {"```swift\nlet x\n```", {Code{"swift", "let x", true}}},
      {"```\na\n\n# b", {Code{{}, "a\n\n# b", false}}},
      {"````\na\n```\nb", {Code{{}, "a\n```\nb", false}}},
      {"~~~\n  a\n~~~~", {Code{{}, "  a", true}}},
      {"``` a`b", {Paragraph{{"``` a`b"}}}},
      {"    ```\nx", {Paragraph{{"```", "x"}}}},
      {"- a\n  ```\n  x\n  ```", {List{{Item{false, 0, "a", {}}}}, Code{{}, "  x", true}}},
      {"- ```", {List{{Item{false, 0, "```", {}}}}}},
      {">a\n>\n>b", {Quote{{"a", "", "b"}}}},
      {">a\n>\n>", {Quote{{"a"}}}},
      {">\n>", {}},
      {"> > a", {Quote{{"> a"}}}},
      {">a\nb", {Quote{{"a"}}, Paragraph{{"b"}}}},
      {"| a | b |\n|---|:-:|\n| 1 | 2 |", {Table{{"a", "b"}, {{"1", "2"}}}}},
      {"| a |\n|---|", {Paragraph{{"| a |", "|---|"}}}},
      {"a | b\n--|--\n1|2|3\n\nx", {Table{{"a", "b"}, {{"1", "2", "3"}}}, Paragraph{{"x"}}}},
      {"a | b\n--|--\nplain", {Table{{"a", "b"}, {}}, Paragraph{{"plain"}}}},
      {"a | b\n|  |--|", {Paragraph{{"a | b", "|  |--|"}}}},
      {"* * *\n- - -\n___", {Rule{}, Rule{}, Rule{}}},
      {"--", {Paragraph{{"--"}}}},
      {"para\n---", {Paragraph{{"para"}}, Rule{}}},
      {"a\r\nb", {Paragraph{{"a"}}, Paragraph{{"b"}}}},
      {"a\u2028b\u0085c", {Paragraph{{"a", "b", "c"}}}},
      {"", {}},
      {"\n \n\t", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(md::blocks(c.text), c.expected) << c.text;
}

struct SpansCase {
  const char* line;
  std::vector<Span> expected;
};

TEST(PolishMarkdownReader, Spans) {
  const std::string url = "https://example.com/x";
  const std::vector<SpansCase> cases = {
      {"**bold** and *it*", {boldSpan("bold"), plainSpan(" and "), italicSpan("it")}},
      {"a **b", {plainSpan("a **b")}},
      {"2*3*4", {plainSpan("2*3*4")}},
      {"**a** **b", {boldSpan("a"), plainSpan(" **b")}},
      {"see [docs](https://example.com/x) now",
       {plainSpan("see "), linkSpan("docs", url), plainSpan(" now")}},
      {"**[a*b](https://example.com/x)**", {Span{"a*b", true, false, false, url}}},
      {"[a[b](https://example.com/x)", {linkSpan("a[b", url)}},
      {"[a](ftp://x) [](mailto:x) [b](mailto:)",
       {plainSpan("[a](ftp://x) [](mailto:x) [b](mailto:)")}},
      {"[a](https://x y)",
       {plainSpan("[a]("), linkSpan("https://x", "https://x"), plainSpan(" y)")}},
      {"[m](mailto:a@b.co)", {linkSpan("m", "mailto:a@b.co")}},
      {"(https://example.com/x).", {plainSpan("("), linkSpan(url, url), plainSpan(").")}},
      {"https://e.com/a_(b)", {linkSpan("https://e.com/a_(b)", "https://e.com/a_(b)")}},
      {"https://", {plainSpan("https://")}},
      {"<https://e.com>",
       {plainSpan("<"), linkSpan("https://e.com", "https://e.com"), plainSpan(">")}},
      {"`a *b* https://e.com` c",
       {Span{"a *b* https://e.com", false, false, true, {}}, plainSpan(" c")}},
      {"*`x`*", {Span{"x", false, true, true, {}}}},
      {"mail a.b+c@ex-ample.org.",
       {plainSpan("mail "), linkSpan("a.b+c@ex-ample.org", "mailto:a.b+c@ex-ample.org"),
        plainSpan(".")}},
      // Addresses start where the local part's run begins: not inside "é%a", not in "a@b.c".
      {"\u00e9%a@b.com", {plainSpan("\u00e9%a@b.com")}},
      {"%a@b.com", {linkSpan("%a@b.com", "mailto:%a@b.com")}},
      {"a@b.c", {plainSpan("a@b.c")}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(md::spans(c.line), c.expected) << c.line;
}

// The full inline token expression, links included, tried the plain way: the reference that
// the hand-made link finder must agree with. Its addresses start only where the local part's
// run begins, like the reader's (checked on their own above).
std::vector<Span> referenceSpans(std::string_view line) {
  // The code below reads groups by number: 1 code, 2 bracketed link, 3 URL, 4 address, 5 bold, 6
  // italic, so a new group must not shift them. Where two alternatives match at the same place the
  // earlier one wins, which is why the double star stands before the single one.
  static const Regex full(
      "(?<code>`[^`\\n]+`)|(?<mdlink>\\[[^\\]\\n]+\\]\\((?:https?://|mailto:)[^\\s)]+\\))"
      "|(?<url>https?://[^\\s<>\"]+)"
      "|(?<email>(?<![\\w.%+-])[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}(?![\\w-]))"
      "|(?<bold>\\*\\*)|(?<italic>(?<![\\w*])\\*(?=[^\\s*])|(?<=[^\\s*])\\*(?![\\w*]))");
  const auto found = full.findAll(line, 100'000);
  std::vector<bool> active(found.matches.size(), true);
  // Bold and italic markers are counted separately. With an odd count the last one has no partner
  // and is switched off: "**a** **b" has three bold markers, so the third stays text.
  for (int group : {5, 6}) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < found.matches.size(); ++i) {
      if (found.matches[i].groups[group]) at.push_back(i);
    }
    if (at.size() % 2 == 1) active[at.back()] = false;
  }
  std::vector<Span> out;
  bool bold = false;
  bool italic = false;
  // Neighbouring text of equal style is joined, since markers can cancel out: in "a****b" bold
  // goes on and off with nothing between, and the result must be one span "ab". Links and code
  // spans are never extended.
  auto emit = [&](std::string_view t) {
    if (t.empty()) return;
    if (!out.empty() && !out.back().link && !out.back().code && out.back().bold == bold &&
        out.back().italic == italic) {
      out.back().text += t;
    } else {
      out.push_back(Span{std::string(t), bold, italic, false, {}});
    }
  };
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < found.matches.size(); ++i) {
    // The cursor is left where it was, so the characters of a switched-off marker go out with the
    // next stretch of text.
    if (!active[i]) continue;
    const auto& g = found.matches[i].groups;
    const auto whole = *g[0];
    const std::string m(line.substr(whole.begin, whole.end - whole.begin));
    emit(line.substr(cursor, whole.begin - cursor));
    cursor = whole.end;
    if (g[5]) {
      bold = !bold;
    } else if (g[6]) {
      italic = !italic;
    } else if (g[1]) {
      out.push_back(Span{m.substr(1, m.size() - 2), bold, italic, true, {}});
    } else if (g[2]) {
      // Link text cannot contain a closing bracket, so the first "](" is the border. For
      // "[b](mailto:x)", 13 characters with the border at 2, the target starts at 4 and has 13 - 2
      // - 3 = 8 characters.
      const auto close = m.find("](");
      out.push_back(Span{m.substr(1, close - 1), bold, italic, false,
                         m.substr(close + 2, m.size() - close - 3)});
    } else if (g[3]) {
      std::string u = m;
      while (!u.empty()) {
        const auto open = std::count(u.begin(), u.end(), '(');
        const auto shut = std::count(u.begin(), u.end(), ')');
        if (std::string(".,;:!?'").find(u.back()) != std::string::npos ||
            (u.back() == ')' && open < shut)) {
          u.pop_back();
        } else {
          break;
        }
      }
      if (!u.empty()) out.push_back(Span{u, bold, italic, false, u});
      // Moves the cursor back to the end of the shortened URL, so that the trimmed punctuation is
      // emitted as text and not lost.
      cursor = whole.begin + u.size();
    } else {
      out.push_back(Span{m, bold, italic, false, "mailto:" + m});
    }
  }
  emit(line.substr(cursor));
  return out;
}

TEST(PolishMarkdownReader, SpansAgreeWithTheFullTokenExpression) {
  // The pieces are fragments of tokens, so that random joins give near misses as well as whole
  // links and addresses. The dash, the no-break space and the accented letter test that both sides
  // agree on what is a word character and what is a blank.
  const std::vector<std::string> pieces = {
      "[",   "]", "(",      ")",      "](", "https://", "http://", "mailto:", "a",
      "b.c", "@", "x.io",   "*",      "**", "`",        " ",       "%",       "-",
      "_",   ".", "\u2014", "\u00a0", "\t", "ab",       "é"};
  // With a fixed seed, and the remainder operator in place of a standard distribution, whose
  // results may differ between libraries, the same lines come up on each platform and a failure
  // can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 8'000; ++round) {
    std::string line;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) line += pieces[rng() % pieces.size()];
    ASSERT_EQ(md::spans(line), referenceSpans(line)) << line;
  }
}

TEST(PolishMarkdownReader, LinkURLsAndStructure) {
  // Only web targets are returned, in the order of the text: the bare address and the mailto link
  // are left out, and the URL loses its final full stop.
  EXPECT_EQ(
      md::linkURLs("write a@b.com or see https://e.com/x.\n[d](http://d.io) [m](mailto:x@y.z)"),
      (std::vector<std::string>{"https://e.com/x", "http://d.io"}));
  struct Case {
    const char* text;
    bool expected;
  };
  // A bare URL, a quote, a rule and single-star emphasis do not count as structure, while bold,
  // code, bracketed links, lists, headings, fences and table separators do. Bold must open and
  // close on the same line.
  const std::vector<Case> cases = {
      {"Plain prose with https://example.com in it.", false},
      {"intro\n- item", true},
      {"## Heading", true},
      {"```", true},
      {"a **b** c", true},
      {"a [b](https://x) c", true},
      {"run `ls`", true},
      {"a | b\n|:---:|---|", true},
      {"a\n---\n|", false},  // a separator row split over lines is not one
      {"> quote\n---\n*it*", false},
      {"**a\nb**", false},
  };
  for (const auto& c : cases) EXPECT_EQ(md::hasStructure(c.text), c.expected) << c.text;
}

struct WriterCase {
  const char* text;
  const char* expected;
};

TEST(PolishMarkdownWriters, HTML) {
  // The heading shift stops at h6, so levels 5 and 6 look alike. Double quotes are escaped in text
  // and in href values, but apostrophes are not. Bold around a link is closed before the anchor
  // and opened again inside it. However deep the indent, an item read from text lies at most one
  // level below the one before it: eight columns after "- a" still give one nested list.
  const std::vector<WriterCase> cases = {
      {"# Hi", "<h2>Hi</h2>\n"},
      {"###### Six", "<h6>Six</h6>\n"},
      {"##### Five", "<h6>Five</h6>\n"},
      {"a & b", "<p>a &amp; b</p>\n"},
      {"a\nb", "<p>a<br>\nb</p>\n"},
      {"it's \"q\"", "<p>it's &quot;q&quot;</p>\n"},
      {"", ""},
      {"\n\n  \n", ""},
      {"**[x](https://e.com/?a=1&b=\"2)**",
       "<p><a href=\"https://e.com/?a=1&amp;b=&quot;2\"><b>x</b></a></p>\n"},
      {"**x *[c](https://e.com)* y**",
       "<p><b>x </b><a href=\"https://e.com\"><b><i>c</i></b></a><b> y</b></p>\n"},
      {"```sh\n<a>\n```", "<pre><code class=\"language-sh\">&lt;a&gt;</code></pre>\n"},
      {"```\nx\n```", "<pre><code>x</code></pre>\n"},
      {"- a\n1. b", "<ul>\n<li>a</li></ul>\n<ol>\n<li>b</li></ol>\n"},
      {"- a\n  - b\n- c", "<ul>\n<li>a<ul>\n<li>b</li></ul>\n</li>\n<li>c</li></ul>\n"},
      {"1. a\n2. b", "<ol>\n<li>a</li>\n<li>b</li></ol>\n"},
      {"3. a\n4. b", "<ol start=\"3\">\n<li>a</li>\n<li>b</li></ol>\n"},
      {"- a\n    2. b", "<ul>\n<li>a<ol start=\"2\">\n<li>b</li></ol>\n</li></ul>\n"},
      {"- a\n        5. b", "<ul>\n<li>a<ol start=\"5\">\n<li>b</li></ol>\n</li></ul>\n"},
      {"1. a\n  - b\n  1. c",
       "<ol>\n<li>a<ul>\n<li>b</li></ul>\n<ol>\n<li>c</li></ol>\n</li></ol>\n"},
      {">a\n>\n>b", "<blockquote>a<br>\n<br><br>\nb</blockquote>\n"},
      {"a|b\n-|-\n*1*|`2`",
       "<table>\n<tr><th>a</th><th>b</th></tr>\n<tr><td><i>1</i></td><td><code>2</code></td>"
       "</tr>\n</table>\n"},
      {"---", "<hr>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(md::html(c.text), c.expected) << c.text;
}

TEST(PolishMarkdownWriters, DeepListOpensIntermediateLevelsOfTheItemsKind) {
  // The items are built by hand because a jump from level 0 to 2 does not come from reading such
  // text. The skipped level opens as an ordered list like the deep item, and only the innermost
  // list carries start 4.
  const std::vector<Item> items = {Item{false, 0, "a", {}}, Item{true, 2, "b", 4}};
  EXPECT_EQ(md::listHTML(items),
            "<ul>\n<li>a<ol>\n<ol start=\"4\">\n<li>b</li></ol>\n</ol>\n</li></ul>\n");
}

TEST(PolishMarkdownWriters, PlainAndVisibleText) {
  // Ordered items are renumbered, so three times "1." becomes 1, 2, 3. A link target follows its
  // text in parentheses, without the mailto prefix, but a bare URL or address is not repeated.
  // Cells are parted by tabs.
  const std::vector<WriterCase> plainCases = {
      {"# H\n\n- a\n- b", "H\n\n- a\n- b"},
      {"1. a\n1. b\n1. c", "1. a\n2. b\n3. c"},
      {"- a\n  - b\n    1. c", "- a\n  - b\n    1. c"},
      {"---", "\u2014\u2014\u2014"},
      {"a|b\n-|-\n1|2", "a\tb\n1\t2"},
      {"[docs](https://d.io) https://e.com a@b.co [m](mailto:x@y.z)",
       "docs (https://d.io) https://e.com a@b.co m (x@y.z)"},
      {"> **q**", "q"},
      {"```\n  a\n\nb\n```\nafter", "  a\n\nb\n\nafter"},
  };
  for (const auto& c : plainCases) EXPECT_EQ(md::plain(c.text), c.expected) << c.text;
  // Link targets and rules leave nothing here, and cells are parted by a space instead of a tab.
  // An empty quoted line is kept as an empty line.
  const std::vector<WriterCase> visibleCases = {
      {"# H\npara", "H\npara"},
      {"a\n\n---\n\nb", "a\nb"},
      {"| *a* | [b](https://b.io) |\n|---|---|\n| 1 | 2 |", "a b\n1 2"},
      {"- **x**\n  1. y", "x\ny"},
      {">a\n>\n>b", "a\n\nb"},
  };
  for (const auto& c : visibleCases) EXPECT_EQ(md::visibleText(c.text), c.expected) << c.text;
}

TEST(PolishMarkdownWriters, Numbers) {
  struct Case {
    std::vector<Item> items;
    std::vector<std::optional<int>> expected;
  };
  // The first item of a run sets the start, with 0 raised to 1, and later ones count on whatever
  // they say: 0, 7 gives 1, 2. A bullet on the same level ends the run, so the 3 after it is taken
  // as written. Deeper items do not interrupt the outer count (2, then 3), but a return to the
  // outer level makes the inner one start afresh.
  const std::vector<Case> cases = {
      {{{true, 0, "a", 1}, {true, 0, "b", 1}, {true, 0, "c", 1}}, {1, 2, 3}},
      {{{true, 0, "a", 0}, {true, 0, "b", 7}}, {1, 2}},
      {{{true, 0, "a", 5}, {true, 0, "b", {}}}, {5, 6}},
      {{{true, 0, "a", 1}, {false, 0, "b", {}}, {true, 0, "c", 3}}, {1, std::nullopt, 3}},
      {{{true, 1, "a", 4}, {true, 1, "b", 1}, {true, 0, "c", 1}, {true, 1, "d", 1}}, {4, 5, 1, 1}},
      {{{true, 0, "a", 2}, {true, 1, "b", 1}, {true, 0, "c", 1}}, {2, 1, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(md::numbers(c.items), c.expected);
}

TEST(PolishMarkdownWriters, Runs) {
  EXPECT_EQ(md::runs("# H\npara"),
            (std::vector<MdRun>{{MdRun::Kind::heading(1), 0, {plainSpan("H")}, false},
                                {MdRun::Kind::paragraph(), 0, {plainSpan("para")}, true}}));
  // The rule yields no run of its own, yet it still counts as a block before the paragraph, hence
  // the true.
  EXPECT_EQ(md::runs("---\na"),
            (std::vector<MdRun>{{MdRun::Kind::paragraph(), 0, {plainSpan("a")}, true}}));
  // The empty quoted line becomes a run without spans, so the gap between the two lines is not
  // lost.
  EXPECT_EQ(md::runs(">a\n>\n>b"),
            (std::vector<MdRun>{{MdRun::Kind::quote(), 0, {plainSpan("a")}, false},
                                {MdRun::Kind::quote(), 0, {}, false},
                                {MdRun::Kind::quote(), 0, {plainSpan("b")}, false}}));
  const auto code = md::runs("x\n```\na\nb\n```");
  // Stops the test here on a wrong count, since the next check reads index 1. A code block is one
  // run with its line break inside, not one run per line.
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[1], (MdRun{MdRun::Kind::code(), 0, {Span{"a\nb", false, false, true, {}}}, true}));
  // Each table row is one run with tabs between cells. Bold is laid over the whole header row, tab
  // included, and adds to the italic already on "b".
  EXPECT_EQ(md::runs("p\n\n| a | *b* |\n|--|--|\n| 1 | 2 |"),
            (std::vector<MdRun>{{MdRun::Kind::paragraph(), 0, {plainSpan("p")}, false},
                                {MdRun::Kind::paragraph(),
                                 0,
                                 {boldSpan("a"), boldSpan("\t"), Span{"b", true, true, false, {}}},
                                 true},
                                {MdRun::Kind::paragraph(),
                                 0,
                                 {plainSpan("1"), plainSpan("\t"), plainSpan("2")},
                                 false}}));
  EXPECT_EQ(md::runs("3. a\n- b\n1. c")[0].kind, MdRun::Kind::number(3));
}

TEST(PolishMarkdownWriters, BoldRangesCountUTF16Units) {
  MdRun run{MdRun::Kind::paragraph(), 0, {boldSpan("a"), plainSpan("bc"), boldSpan("d")}, false};
  // Ranges are offset and length: "a" is at 0, "bc" takes 1 and 2, so "d" starts at 3.
  EXPECT_EQ(run.bold(), (std::vector<md::Range>{{0, 1}, {3, 1}}));
  EXPECT_EQ(run.text(), "abcd");
  // The accented letter takes one UTF-16 unit and the emoji two, so "x" starts at 3. Touching bold
  // spans still give separate ranges.
  run.spans = {plainSpan("\u00e9"), boldSpan("\U0001F600"), boldSpan("x")};
  EXPECT_EQ(run.bold(), (std::vector<md::Range>{{1, 2}, {3, 1}}));
  // One unit each for the first three characters, two for the emoji and one for the invalid byte
  // make 6.
  EXPECT_EQ(text::utf16Length("a\u00e9\u20ac\U0001F600\xff"), 6u);
}

// Lines that made the expression form backtrack over the rest of the line at every position.
// A generous bound: a quadratic reader takes minutes on these, a linear one milliseconds.
TEST(PolishMarkdownReader, AdversarialLinesStayFast) {
  std::string bracket;
  std::string percent(200'000, '%');
  std::string targets;
  for (int i = 0; i < 100'000; ++i) bracket += "[a";
  for (int i = 0; i < 20'000; ++i) targets += "[a](mailto:x";
  // Each line is built from openers without a closer: brackets, characters that could start an
  // address, and link targets that run on to the end. Nothing is recognised, so the whole line
  // must come back as one span.
  for (const std::string* line : {&bracket, &percent, &targets}) {
    const auto spans = md::spans(*line);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, *line);
    EXPECT_FALSE(md::hasStructure(*line));
  }
  const std::string blanks = "# a" + std::string(100'000, ' ') + "#x";
  // The "#x" at the end is no closing run, so only the two leading characters "# " are removed and
  // all the blanks stay.
  EXPECT_EQ(md::heading(blanks)->text.size(), blanks.size() - 2);
  EXPECT_EQ(md::heading("# a" + std::string(100'000, ' ') + "##")->text, "a");
}

}  // namespace
}  // namespace kelvo
