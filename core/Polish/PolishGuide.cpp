/*
 * Turns the raw text of a guide file into an immutable, shared state and answers questions about
 * it. The constructor does the costly work once: it strips comments, trims, counts words, caps the
 * text and redacts what is left. The block builders wrap redacted text in tags for the model,
 * while the tests for dashes, greetings and on-device rules read the unredacted text() and return
 * only flags or fixed sentences. words() and cap() share one definition of a word, so the count
 * and the cut agree.
 */
#include "Polish/PolishGuide.h"

#include "Platform/Text.h"
#include "Polish/PolishBudget.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kelvo {

namespace {

// Each opening ends with its tag and a line break and each closing starts with a line break, so
// block() can join the parts as they are and the tags stay on lines of their own.
constexpr std::string_view kWritingOpening =
    "The writer's own guide to how their messages should read. Follow it for voice, wording "
    "and formatting.\n<writing_guide>\n";
constexpr std::string_view kWritingClosing = "\n</writing_guide>";
constexpr std::string_view kVoiceOpening =
    "The voice guide: the person whose voice the message is written in. Write the way they "
    "write: their words, sentence shapes, rhythm, openers and closings. It may describe "
    "drafting whole emails or replies; here you write the draft's message in their voice.\n"
    "<voice_guide>\n";
constexpr std::string_view kVoiceClosing = "\n</voice_guide>";
// The wording "the voice guide that follows" is true only if this block is placed before the voice
// block in the request.
constexpr std::string_view kFormatOpening =
    "The writer's formatting guide. For this rewrite use ONLY its layout and formatting rules "
    "(lists, numbered steps, sub-items, headings, bold, paragraphs, line breaks). Ignore "
    "everything in it about voice, tone, word choice, editing lightly or sounding like its "
    "writer: the voice guide that follows decides all of that.\n<formatting_guide>\n";
constexpr std::string_view kFormatClosing = "\n</formatting_guide>";

// Every "<!--" up to the next "-->" goes; an opening without a closing after it stays, and so
// does everything after it (no later opening can close either). One pass forward.
std::string withoutComments(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = raw.find("<!--", at);
    if (open == std::string_view::npos) break;
    // The search starts behind the four characters of the opening, so the dashes of "<!-->" cannot
    // serve as its own closing. In "a<!--b-->c" the opening is at 1 and the closing at 6; "a" is
    // copied, `at` becomes 9, and the tail "c" is added after the loop.
    const std::size_t close = raw.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    out.append(raw.substr(at, open - at));
    at = close + 3;
  }
  out.append(raw.substr(at));
  return out;
}

// Judges a whole cluster by its first code point, so a carriage return and line feed that form one
// cluster count as one separator.
bool isSeparator(std::string_view cluster) {
  return text::isWhitespaceOrNewline(text::firstCodePoint(cluster));
}

std::string block(std::string_view opening, std::string_view body, std::string_view closing) {
  std::string out;
  out.reserve(opening.size() + body.size() + closing.size());
  out.append(opening).append(body).append(closing);
  return out;
}

}  // namespace

// The hints must stay inside the comment markers: the constructor removes them, leaving just the
// heading, which isUsable() does not count. A "-->" earlier in the hints would end the comment
// there and turn the remaining hints into guide text.
const std::string_view PolishGuide::writingTemplate =
    "# Writing guide\n"
    "\n"
    "<!--\n"
    "Kelvo's Polish (\u23251) follows this guide when it cleans up your text with Claude. Write "
    "it the way you'd brief\n"
    "a person who edits your messages, or paste in a prompt you already use elsewhere. "
    "Markdown is fine.\n"
    "\n"
    "Ideas for what to include:\n"
    "- Voice: friendly, direct, concise. Not corporate, not AI-sounding.\n"
    "- Formatting: real lists for several items, numbered steps for a sequence, headings for "
    "long multi-topic emails.\n"
    "- Emails get a greeting and a closing; Slack messages don't.\n"
    "- Words and punctuation to avoid (for example: no dashes as punctuation).\n"
    "- Names, products and company context to get right.\n"
    "\n"
    "Kelvo's own rules always come last and win: return only the finished text, never answer "
    "the draft,\n"
    "never invent facts, keep [EMAIL_1]-style placeholders. Up to about 60,000 words are used.\n"
    "Lines inside these comment markers are ignored.\n"
    "-->\n";

// Both templates state the word limit in prose, so a change to maxWords needs a change here and in
// writingTemplate.
const std::string_view PolishGuide::voiceTemplate =
    "# Voice guide\n"
    "\n"
    "<!--\n"
    "Kelvo's Rewrite (\u23252) rewrites the text you're typing in this voice with Claude, "
    "keeping what it says. Describe\n"
    "the voice the way you'd brief a ghostwriter, or paste in a voice prompt you already use. "
    "A long one with real\n"
    "examples works best, and Sonnet follows it best. Markdown is fine.\n"
    "\n"
    "Kelvo's own rules always come last and win: return only the text, never answer the draft, "
    "keep every fact,\n"
    "number and name and add none, keep [EMAIL_1]-style placeholders. Up to about 60,000 "
    "words are used.\n"
    "Lines inside these comment markers are ignored.\n"
    "-->\n";

// The order matters. Comments go first so that they use up none of the word limit, and trimming
// follows because a removed comment can leave blank lines at either end. The count is taken from
// `stripped`, before the cap: five words with a limit of three give wordCount() 5 and truncated()
// true. The redaction is built from `capped` before that string is moved into the state.
PolishGuide::PolishGuide(std::string_view raw, double modified, std::int64_t wordLimit) {
  const std::string uncommented = withoutComments(raw);
  const std::string_view stripped = text::trimWhitespaceAndNewlines(uncommented);
  auto [capped, cut] = cap(stripped, wordLimit);
  ReversibleRedaction redaction(capped);
  state_ = std::make_shared<const State>(
      State{std::move(capped), words(stripped), cut, modified, std::move(redaction)});
}

std::int64_t PolishGuide::words(std::string_view text) {
  std::int64_t count = 0;
  bool inWord = false;
  text::forEachGrapheme(text, [&](std::string_view cluster) {
    const bool separator = isSeparator(cluster);
    // A word is counted where it begins, on the step from separator to non-separator, so runs of
    // spaces add nothing: "a  b" gives 2.
    if (!separator && !inWord) ++count;
    inWord = !separator;
    return true;
  });
  return count;
}

std::pair<std::string, bool> PolishGuide::cap(std::string_view text, std::int64_t wordLimit) {
  std::int64_t count = 0;
  bool inWord = false;
  std::size_t offset = 0;
  std::size_t characters = 0;
  std::optional<std::size_t> cutAt;
  text::forEachGrapheme(text, [&](std::string_view cluster) {
    const bool separator = isSeparator(cluster);
    // Stops at the start of the first word over the limit. For "one two three" and a limit of 2,
    // `offset` and `characters` are both 8 there, just before "three". Trailing white space alone
    // never causes a cut.
    if (!separator && !inWord && ++count > wordLimit) {
      cutAt = offset;
      return false;
    }
    inWord = !separator;
    offset += cluster.size();
    ++characters;
    return true;
  });
  if (!cutAt) return {std::string(text), false};

  const std::string_view head = text.substr(0, *cutAt);
  // The floor is worked out in characters and then turned into a byte offset, because rfind()
  // returns bytes. With 1000 one-byte characters allowed, the floor is 850: a paragraph break at
  // 900 is used, while one at 700 would lose too much text and is passed over.
  const std::size_t floorCharacters = characters * 85 / 100;
  const std::size_t floor = text::graphemePrefix(head, floorCharacters).size();
  std::string_view result = head;
  if (const std::size_t paragraph = head.rfind("\n\n");
      paragraph != std::string_view::npos && paragraph >= floor) {
    // A paragraph end wins over a line end even when the line end lies later and would keep more
    // text.
    result = head.substr(0, paragraph);
  } else if (const std::size_t line = head.rfind('\n');
             line != std::string_view::npos && line >= floor) {
    result = head.substr(0, line);
  } else {
    // Mid-line: the guide is redacted after the cut, so a value the cut runs through (a phone
    // number with a space in it) must go whole rather than half in clear.
    result = RedactionCut::head(text, characters);
  }
  return {std::string(text::trimWhitespaceAndNewlines(result)), true};
}

std::int64_t PolishGuide::usedWords() const {
  // A truncated guide is counted again rather than taken as the word limit, since cap() may have
  // gone back to an earlier paragraph or line end and kept fewer words.
  return truncated() ? words(text()) : wordCount();
}

std::int64_t PolishGuide::tokenEstimate() const {
  return PolishBudget::estimateTokens(text());
}

bool PolishGuide::isUsable() const {
  const std::string& body = text();
  std::size_t start = 0;
  std::size_t offset = 0;
  // Reads `start` by reference, so each call judges the line that begins after the last line break
  // seen. Trimming first makes an indented "#" count as a heading too.
  const auto counts = [&](std::size_t end) {
    const std::string_view line =
        text::trimSpacesAndTabs(std::string_view(body).substr(start, end - start));
    return !line.empty() && line.front() != '#' && text::any(line, text::isLetter);
  };
  while (offset < body.size()) {
    const std::size_t at = offset;
    if (!text::isNewline(text::nextCodePoint(body, offset))) continue;
    if (counts(at)) return true;
    start = offset;
  }
  // The last line may have no line break after it, so the loop has not judged it yet.
  return counts(body.size());
}

std::string PolishGuide::systemBlock(PolishVariant variant) const {
  if (variant == PolishVariant::rewrite) {
    return block(kVoiceOpening, redaction().text(), kVoiceClosing);
  }
  return block(kWritingOpening, redaction().text(), kWritingClosing);
}

std::string PolishGuide::formatBlock() const {
  return block(kFormatOpening, redaction().text(), kFormatClosing);
}

std::pair<std::string, ReversibleRedaction> PolishGuide::formatBlock(
    const ReversibleRedaction& earlier) const {
  // Starts from text() and not from redaction(), whose placeholders were already numbered from 1
  // and could clash with those of `earlier`.
  ReversibleRedaction continued(text(), &earlier);
  std::string text = block(kFormatOpening, continued.text(), kFormatClosing);
  return {std::move(text), std::move(continued)};
}

bool PolishGuide::asksForGreetings() const {
  return text::containsAny(text::lowercased(text()), {"greeting", "sign-off", "sign off", "signoff",
                                                      "closing", "salutation"});
}

bool PolishGuide::forbidsDashes() const {
  const std::string& body = text();
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is added without a closing "." or line
  // break. Splitting at both keeps sentences apart: "No dashes. Use lists" gives "No dashes" and "
  // Use lists", so a "no" in one sentence is not read together with a word in the next.
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '\n' || body[i] == '.') {
      pieces.emplace_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  return PolishStyle::forbidsDashes(pieces);
}

std::vector<std::string> PolishGuide::onDeviceRules() const {
  const std::string lower = text::lowercased(text());
  std::vector<std::string> rules;
  if (forbidsDashes()) {
    rules.emplace_back(
        "No em or en dashes; use commas or periods. Keep hyphens in words and codes.");
  }
  if (text::containsAny(lower, {"concise", "short", "brief", "tight", "to the point"})) {
    rules.emplace_back("Keep it concise.");
  }
  // The space before "id" keeps words such as "avoid" from matching.
  if (text::containsAny(lower, {"name", " id", "number"})) {
    rules.emplace_back("Keep names, numbers and IDs exactly as written.");
  }
  if (text::containsAny(lower,
                        {"corporate", "ai-sounding", "ai sounding", "robotic", "buzzword"})) {
    rules.emplace_back("Plain, friendly words; nothing corporate.");
  }
  if (rules.size() > 4) rules.resize(4);
  return rules;
}

}  // namespace kelvo
