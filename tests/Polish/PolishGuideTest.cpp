/*
 * Pins down what a raw guide text turns into: comments removed and ends trimmed, words counted,
 * the text cut at a word limit, then values redacted and the result wrapped in prompt blocks. Many
 * checks are rows of a local Case table run through one loop, with the input or a row name
 * streamed into the failure message. A guide is built from text, a modification date and an
 * optional word limit, and the assertions read its accessors. The static helpers cap and words are
 * also called directly, which lets the rows use small limits.
 */
#include "Polish/PolishGuide.h"

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Rules = std::vector<std::string>;

std::string fixture(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/Polish/fixtures/" + name;
}

// "w1 w2 ... wN" joined with `separator`.
std::string numberedWords(std::int64_t from, std::int64_t to, const std::string& separator = " ") {
  std::string out;
  // Both ends are included, so (2, 4) gives "w2 w3 w4"; a range whose start lies above its end
  // gives an empty string.
  for (std::int64_t i = from; i <= to; ++i) {
    if (i > from) out += separator;
    out += "w" + std::to_string(i);
  }
  return out;
}

TEST(PolishGuide, TemplatesMatchTheirFilesAndAreNotUsable) {
  const test::TempDir dir;
  struct Case {
    std::string_view text;
    std::string file;
    std::string heading;
  };
  const std::vector<Case> cases = {
      {PolishGuide::writingTemplate, "writing-template.md", "# Writing guide"},
      {PolishGuide::voiceTemplate, "voice-template.md", "# Voice guide"},
  };
  for (const Case& c : cases) {
    const std::string written = dir.file(c.file);
    ASSERT_TRUE(files::writeFileAtomically(written, c.text));
    // cmp exits with 0 only when the files match byte for byte, so changing a template in code
    // means changing its fixture as well, down to the last newline.
    EXPECT_EQ(test::run({"cmp", written, fixture(c.file)}).status, 0) << c.file;
    const PolishGuide guide(c.text, 5);
    EXPECT_EQ(guide.text(), c.heading);
    // The # counts as a word, which makes "# Writing guide" three. Whatever else a template holds
    // has to sit inside comments, or the text and this count would both change.
    EXPECT_EQ(guide.wordCount(), 3);
    EXPECT_FALSE(guide.truncated());
    EXPECT_FALSE(guide.isUsable());
    EXPECT_EQ(guide.modified(), 5);
  }
}

TEST(PolishGuide, CommentsAndTrimming) {
  struct Case {
    std::string raw;
    std::string text;
  };
  // Only the comment itself goes, so the spaces on both sides stay and "keep  this" has two. In
  // "<!-->x-->y" the search for the end starts after the whole "<!--": its dashes cannot serve the
  // closing too, so the comment runs to the second "-->" and leaves "y". An opening without an end
  // is ordinary text, even after a complete comment.
  const std::vector<Case> cases = {
      {"keep <!-- hidden --> this", "keep  this"},
      {"mid<!--\nacross\nlines-->line", "midline"},
      {"a <!-- one --> b <!-- two --> c", "a  b  c"},
      {"<!-->x-->y", "y"},
      {"open <!-- never closed", "open <!-- never closed"},
      {"a <!-- x --> b <!-- never closed", "a  b <!-- never closed"},
      {"  \n\t text \r\n ", "text"},
      {"<!-- all -->", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PolishGuide(c.raw, 0).text(), c.text) << c.raw;
}

TEST(PolishGuide, CommentRemovalIsLinearOverUnclosedOpenings) {
  std::string raw;
  // Each round adds two words, "<!--" and "w". No opening is ever closed, so nothing is removed
  // and 100000 rounds give 200000 words.
  for (int i = 0; i < 100000; ++i) raw += "<!-- w ";
  const auto start = std::chrono::steady_clock::now();
  const PolishGuide guide(raw, 0);
  // A generous bound: a search from every opening takes minutes here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(guide.wordCount(), 200000);
}

TEST(PolishGuide, WordsAndTokens) {
  struct Case {
    std::string text;
    std::int64_t words;
  };
  // The words are split by U+0085, U+2028, U+2029, U+00A0 and a tab, which makes six. The literal
  // is broken up because a hex escape takes every hex digit that follows: "\x85b" would swallow
  // the b. In the last row the combining accent belongs to its letter and starts no new word.
  const std::vector<Case> cases = {
      {"", 0},
      {"   ", 0},
      {"one", 1},
      {" one  two\n\nthree\r\n", 3},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d\xC2\xA0"
       "e\te",
       6},
      {"e\xCC\x81 x", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(PolishGuide::words(c.text), c.words) << c.text;
  // The estimate is a quarter of the length, rounded up and at least 1: 8 gives 2, 9 gives 3, and
  // an empty text still gives 1.
  EXPECT_EQ(PolishGuide("", 0).tokenEstimate(), 1);
  EXPECT_EQ(PolishGuide("12345678", 0).tokenEstimate(), 2);
  EXPECT_EQ(PolishGuide("123456789", 0).tokenEstimate(), 3);
}

TEST(PolishGuide, CapAtTheWordLimit) {
  const std::string exact = numberedWords(1, 60000);
  const PolishGuide full(exact, 0);
  EXPECT_FALSE(full.truncated());
  EXPECT_EQ(full.wordCount(), 60000);
  EXPECT_EQ(full.usedWords(), 60000);
  EXPECT_EQ(full.text(), exact);

  // One more word on one long line: cut right before it.
  const PolishGuide over(numberedWords(1, 60001), 0);
  EXPECT_TRUE(over.truncated());
  // wordCount keeps the size before the cut, while usedWords counts what is left after it.
  EXPECT_EQ(over.wordCount(), 60001);
  EXPECT_EQ(over.usedWords(), 60000);
  EXPECT_EQ(over.text(), exact);
}

TEST(PolishGuide, CapFallsAtAParagraphThenALineInTheLastFifteenPercent) {
  struct Case {
    std::string name;
    std::string text;
    std::int64_t limit;
    std::string capped;
  };
  const std::string ninety = numberedWords(1, 90);
  // An empty line near the end wins over a later line break: in the first row the cut falls after
  // w88, although w89 also ends a line within the limit of 91. A break too far from the limit is
  // ignored, since cutting there would lose nearly the whole guide; the fourth row then cuts after
  // w90 in mid-line. A text of exactly the limit stays whole.
  const std::vector<Case> cases = {
      {"empty line in the last 15 %", numberedWords(1, 88) + "\n\n" + "w89\nw90 w91 w92", 91,
       numberedWords(1, 88)},
      {"line break only", numberedWords(1, 89) + "\nw90 w91", 90, numberedWords(1, 89)},
      {"empty line too early is passed over for a later line break",
       "w1\n\n" + numberedWords(2, 89) + "\nw90 w91", 90, "w1\n\n" + numberedWords(2, 89)},
      {"breaks too early: mid-line", "w1\n\nw2\n" + numberedWords(3, 91), 90,
       "w1\n\nw2\n" + numberedWords(3, 90)},
      {"short enough", ninety, 90, ninety},
      {"limit zero", "a b", 0, ""},
  };
  for (const Case& c : cases) {
    const auto [text, truncated] = PolishGuide::cap(c.text, c.limit);
    EXPECT_EQ(text, c.capped) << c.name;
    EXPECT_EQ(truncated, c.text != c.capped) << c.name;
  }
}

TEST(PolishGuide, MidLineCapKeepsNoPartOfAValue) {
  // The fifth word is the second half of a phone number: the first half must not go out in
  // clear either.
  const auto [text, truncated] = PolishGuide::cap("call me at (555) 123-4567 soon", 4);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(text, "call me at");
  // The same limit given to the constructor: redaction works on the capped text, where half a
  // number would no longer be recognised as one.
  const PolishGuide guide("call me at (555) 123-4567 soon", 0, 4);
  EXPECT_EQ(guide.redaction().text(), "call me at");
}

TEST(PolishGuide, Usable) {
  struct Case {
    std::string text;
    bool usable;
  };
  // A guide is usable once a line that is not a heading holds a letter. Digits and punctuation are
  // not enough, leading blanks do not hide a heading, and a non-ASCII letter counts.
  const std::vector<Case> cases = {
      {"# Heading\n## Another", false}, {"# Heading\n123 -- !!", false},          {"", false},
      {"# Heading\n  Be brief.", true}, {" \t# not a heading after trim", false}, {"x", true},
      {"# H\r\n\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PolishGuide(c.text, 0).isUsable(), c.usable) << c.text;
}

TEST(PolishGuide, Detections) {
  struct Case {
    std::string text;
    bool greetings;
    bool dashes;
    Rules rules;
  };
  // Hints also match inside longer words: "enclosing" asks for greetings and "username" brings the
  // rule about names. A dash ban needs its negation on the same line, so "No\ndashes" is none. The
  // rule lists are compared in order, not as sets.
  const std::vector<Case> cases = {
      {"Please use a friendly sign off", true, false, {}},
      {"enclosing the file", true, false, {}},
      {"Never use dashes.",
       false,
       true,
       {"No em or en dashes; use commas or periods. Keep hyphens in words and codes."}},
      {"Dashes are fine", false, false, {}},
      {"No\ndashes", false, false, {}},
      {"Avoid dashes. Be brief",
       false,
       true,
       {"No em or en dashes; use commas or periods. Keep hyphens in words and codes.",
        "Keep it concise."}},
      {"IDs stay as typed", false, false, {}},
      {"Keep my IDs", false, false, {"Keep names, numbers and IDs exactly as written."}},
      {"username", false, false, {"Keep names, numbers and IDs exactly as written."}},
      {"No dashes. Short. Numbers right. Nothing robotic. Greetings please.",
       true,
       true,
       {"No em or en dashes; use commas or periods. Keep hyphens in words and codes.",
        "Keep it concise.", "Keep names, numbers and IDs exactly as written.",
        "Plain, friendly words; nothing corporate."}},
  };
  for (const Case& c : cases) {
    const PolishGuide guide(c.text, 0);
    EXPECT_EQ(guide.asksForGreetings(), c.greetings) << c.text;
    EXPECT_EQ(guide.forbidsDashes(), c.dashes) << c.text;
    EXPECT_EQ(guide.onDeviceRules(), c.rules) << c.text;
  }
}

TEST(PolishGuide, BlocksCarryTheRedactedText) {
  const PolishGuide guide("Sign as anna@example.com, phone (555) 123-4567.", 0);
  const std::string body = "Sign as [EMAIL_1], phone [PHONE_1].";
  EXPECT_EQ(guide.systemBlock(),
            "The writer's own guide to how their messages should read. Follow it for voice, "
            "wording and formatting.\n<writing_guide>\n" +
                body + "\n</writing_guide>");
  EXPECT_EQ(guide.systemBlock(PolishVariant::rewrite),
            "The voice guide: the person whose voice the message is written in. Write the way "
            "they write: their words, sentence shapes, rhythm, openers and closings. It may "
            "describe drafting whole emails or replies; here you write the draft's message in "
            "their voice.\n<voice_guide>\n" +
                body + "\n</voice_guide>");
  const std::string formatOpening =
      "The writer's formatting guide. For this rewrite use ONLY its layout and formatting rules "
      "(lists, numbered steps, sub-items, headings, bold, paragraphs, line breaks). Ignore "
      "everything in it about voice, tone, word choice, editing lightly or sounding like its "
      "writer: the voice guide that follows decides all of that.\n<formatting_guide>\n";
  EXPECT_EQ(guide.formatBlock(), formatOpening + body + "\n</formatting_guide>");

  // Continuing another guide's numbering: a value it holds keeps its placeholder, a new one
  // counts on, and the map holds both.
  const PolishGuide voice("Write to bo@example.org or anna@example.com.", 0);
  // The address shared by both guides keeps the number it has in the voice guide's map, and the
  // phone number, which is new there, starts at 1. The shared address has [EMAIL_1] although it
  // stands second in the voice text, so the numbers must not be taken for reading order.
  const auto [block, chained] = guide.formatBlock(voice.redaction());
  EXPECT_EQ(block, formatOpening + "Sign as [EMAIL_1], phone [PHONE_1].\n</formatting_guide>");
  EXPECT_EQ(chained.values().at("[EMAIL_1]"), "anna@example.com");
  EXPECT_EQ(chained.values().at("[EMAIL_2]"), "bo@example.org");
  EXPECT_EQ(chained.values().at("[PHONE_1]"), "(555) 123-4567");
}

TEST(PolishGuide, EqualityByTextAndDate) {
  // The raw texts differ, but equality looks at the text after comments are removed.
  EXPECT_EQ(PolishGuide("same", 1), PolishGuide("<!-- x -->same", 1));
  EXPECT_NE(PolishGuide("same", 1), PolishGuide("same", 2));
  EXPECT_NE(PolishGuide("same", 1), PolishGuide("other", 1));
}

}  // namespace
}  // namespace kelvo
