// The small Markdown dialect that language models write in polished texts and assistant
// answers: a block reader (headings, paragraphs, lists, fenced code, quotes, pipe tables,
// rules), an inline reader for one line (bold, italic, code, links, bare URLs and mail
// addresses), and the writers that turn a text into an HTML fragment, plain text, the visible
// text and styled lines for display. Whatever the dialect does not recognise stays literal.
//
// Model output is outside input: every function takes any bytes, never fails, and runs in
// time linear in the text (the inline reader finds links by hand and runs its expression with
// the regular-expression layer's time limit; a line whose search runs out of time keeps the
// rest of the line as one plain span).
//
// Positions inside a line (Run::bold) count UTF-16 code units, as the display expects.
//
// Pure functions, safe from any thread; the one compiled expression is shared read-only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo {

class Regex;

namespace PolishMarkdown {

// One list item; `depth` 0 is the outermost level, `number` the number written in the source.
struct Item {
  bool ordered = false;
  int depth = 0;
  std::string text;
  std::optional<int> number;
  bool operator==(const Item&) const = default;
};

// One styled piece of a line. `link` is the target of a link or a bare URL ("mailto:" for a
// mail address).
struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool code = false;
  std::optional<std::string> link;
  bool operator==(const Span&) const = default;
};

namespace block {
// An ATX heading; `text` keeps its inline Markdown.
struct Heading {
  int level = 1;
  std::string text;
  bool operator==(const Heading&) const = default;
};
// Consecutive text lines, each trimmed, one entry per source line.
struct Paragraph {
  std::vector<std::string> lines;
  bool operator==(const Paragraph&) const = default;
};
// One run of list items of any kinds and depths.
struct List {
  std::vector<Item> items;
  bool operator==(const List&) const = default;
};
// A fenced code block: the lines between the fences unchanged, joined with "\n".
struct Code {
  std::optional<std::string> language;
  std::string text;
  bool closed = false;
  bool operator==(const Code&) const = default;
};
// Block-quote lines without their ">", trimmed; an empty line inside is "".
struct Quote {
  std::vector<std::string> lines;
  bool operator==(const Quote&) const = default;
};
// A pipe table; each cell trimmed, a row may have any number of cells.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Table&) const = default;
};
// A thematic break.
struct Rule {
  bool operator==(const Rule&) const = default;
};
}  // namespace block

using Block = std::variant<block::Heading, block::Paragraph, block::List, block::Code, block::Quote,
                           block::Table, block::Rule>;

// A range of a run's text in UTF-16 code units.
struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const Range&) const = default;
};

// One styled line for display.
struct Run {
  struct Kind {
    enum class Case { heading, number, paragraph, bullet, code, quote };
    Case kind = Case::paragraph;
    int value = 0;  // the heading level as read, or the number shown; 0 for the other cases
    static Kind heading(int level) { return {Case::heading, level}; }
    static Kind number(int shown) { return {Case::number, shown}; }
    static Kind paragraph() { return {Case::paragraph, 0}; }
    static Kind bullet() { return {Case::bullet, 0}; }
    static Kind code() { return {Case::code, 0}; }
    static Kind quote() { return {Case::quote, 0}; }
    bool operator==(const Kind&) const = default;
  };
  Kind kind;
  int depth = 0;  // list nesting, 0 elsewhere
  std::vector<Span> spans;
  bool gapBefore = false;  // the line starts a block after another block

  // The span texts concatenated.
  std::string text() const;
  // The ranges of `text()` covered by bold spans, one per bold span, in UTF-16 code units.
  std::vector<Range> bold() const;
  bool operator==(const Run&) const = default;
};

// ---- Reader ---------------------------------------------------------------------------------

std::vector<Block> blocks(std::string_view text);
// The spans of one line or one item text.
std::vector<Span> spans(std::string_view line);
// The link targets of a text other than mail links, in order, duplicates kept.
std::vector<std::string> linkURLs(std::string_view text);
// Whether the text uses Markdown structure: a list item, heading or opening fence line, a
// bold run, a link, a code span or a table separator row.
bool hasStructure(std::string_view text);

// Line classifiers of the block reader.
struct Fence {
  std::string marker;
  std::optional<std::string> language;
  bool operator==(const Fence&) const = default;
};
std::optional<Fence> fence(std::string_view line);
bool isRule(std::string_view line);
struct HeadingLine {
  int level = 1;
  std::string text;
  bool operator==(const HeadingLine&) const = default;
};
std::optional<HeadingLine> heading(std::string_view line);
std::optional<std::vector<std::string>> cells(std::string_view line);
bool isTableSeparator(std::string_view line);
struct ListItemLine {
  bool ordered = false;
  int indent = 0;  // a space counts 1, a tab 4
  std::string text;
  std::optional<int> number;
  bool operator==(const ListItemLine&) const = default;
};
std::optional<ListItemLine> numberedListItem(std::string_view line);

// The inline token expression without its link alternative (links are found by hand): code
// spans, bare URLs, mail addresses, bold and italic markers, each a named group.
const Regex& tokenRegex();

// ---- Writers --------------------------------------------------------------------------------

// The HTML fragment of the whole text; "" for a text without blocks.
std::string html(std::string_view text);
// The HTML of one line's spans.
std::string inlineHTML(std::string_view line);
// The HTML of one list block: nested lists from the flat items.
std::string listHTML(const std::vector<Item>& items);
std::string plain(std::string_view text);
std::string visibleText(std::string_view text);
std::vector<Run> runs(std::string_view text);
// The number shown before each item of a list block; nothing for bullets.
std::vector<std::optional<int>> numbers(const std::vector<Item>& items);
// One line as plain text: span texts, a link's target after its label when they differ.
std::string stripInline(std::string_view line);

}  // namespace PolishMarkdown
}  // namespace kelvo
