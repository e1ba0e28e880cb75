/*
 * Checks how raw selected text is turned into a kind, a URL, a display name, a language and a word
 * count, or refused. The filter decides first, and the classifier has to refuse the same texts.
 * Later tests take the recognised kinds in turn, with the line scoring and call scan behind code
 * detection tested on their own. Most classifier tests inject a recogniser with a fixed answer, so
 * their results depend on the classifier's own rules and not on language statistics.
 */
#include "SelectionBar/SelectionContent.h"

#include <gtest/gtest.h>

#include <random>

#include "Platform/Regex.h"

namespace kelvo {
namespace {

// Built from pieces so that no whole token sits in the source.
const std::string kKey = std::string("gh") + "p_" + "A1b2C3A1b2C3A1b2C3A1b2C3A1b2C3A1b2C3";

// A recogniser that is always sure of one answer, for the rules after recognition.
language::Recognizer fixed(std::string code, double probability) {
  // Captures copies, because the returned function is called after the parameters of fixed are
  // gone.
  return [code, probability](std::string_view) {
    return std::optional<language::Guess>(language::Guess{code, probability});
  };
}

// The defaults are a confident English answer, so a missing language in a result comes from a rule
// of the classifier and not from an unsure recogniser. A plain {} context, used further down, runs
// the offline recogniser instead.
SelectionClassifier::Context standIn(std::string code = "en", double probability = 0.9) {
  SelectionClassifier::Context context;
  context.recognizer = fixed(std::move(code), probability);
  return context;
}

TEST(SelectionFilter, RefusesShortSymbolLongAndSecretTexts) {
  // Length is counted in characters after trimming, and at least one letter or digit is needed.
  // "é!" passes with two characters, one of them a letter, while "?!" has the length but neither.
  const std::pair<std::string, bool> cases[] = {
      {"  a \n", false},  // one character after trimming
      {"?!", false},      // punctuation only
      {std::string(SelectionFilter::maxLength + 1, 'a'), false},
      {std::string(SelectionFilter::maxLength, 'a'), true},  // the cap itself passes
      {"token " + kKey, false},
      {"card 4111 1111 1111 1111", false},
      {"ok", true},
      {"é!", true},
      {"٣٤", true},  // digits of another script count
  };
  for (const auto& [text, expected] : cases) {
    // The rows at the length cap are huge, so failure messages show just the first 40 bytes.
    EXPECT_EQ(SelectionFilter::accepts(text), expected) << text.substr(0, 40);
    // The classifier has to give a result exactly when the filter accepts, so a caller may go by
    // its empty result alone.
    EXPECT_EQ(SelectionClassifier::classify(text, standIn()).has_value(), expected)
        << text.substr(0, 40);
  }
}

TEST(SelectionClassifier, EmailsAndLinks) {
  // Near misses fall through to prose instead of being refused. "notes.md" looks like a file name
  // and is prose, but "notes.md/x" has a path and is a link. A host without a dot passes as
  // localhost, not as "intranet".
  struct Case {
    std::string text;
    SelectionKind kind;
    std::optional<std::string> url;
    std::optional<std::string> display;
  } cases[] = {
      {"mailto:Jane.Doe@Example.com", SelectionKind::email, "mailto:Jane.Doe@Example.com",
       "Jane.Doe@Example.com"},
      {" jane@example.io ", SelectionKind::email, "mailto:jane@example.io", "jane@example.io"},
      {"jane@example.io\u2028", SelectionKind::email, "mailto:jane@example.io",
       "jane@example.io"},  // trimmed: a line separator is a newline
      // "%" without two hexadecimal digits makes no address: an e-mail without a URL.
      {"a%z@example.com", SelectionKind::email, std::nullopt, "a%z@example.com"},
      {"example.com", SelectionKind::link, "https://example.com", "example.com"},
      {"Example.COM/Path", SelectionKind::link, "https://Example.COM/Path", "Example.COM"},
      {"(https://www.example.org/a).", SelectionKind::link, "https://www.example.org/a",
       "example.org"},
      {"WWW.example.org", SelectionKind::link, "https://WWW.example.org", "example.org"},
      {"http://localhost:3000/x", SelectionKind::link, "http://localhost:3000/x", "localhost"},
      {"notes.md/x", SelectionKind::link, "https://notes.md/x", "notes.md"},
      {"notes.md", SelectionKind::prose, std::nullopt, std::nullopt},
      {"photo.heic/", SelectionKind::prose, std::nullopt, std::nullopt},
      {"ftp://example.com", SelectionKind::prose, std::nullopt, std::nullopt},
      {"a.b1", SelectionKind::prose, std::nullopt, std::nullopt},
      {"http://intranet/x", SelectionKind::prose, std::nullopt, std::nullopt},
      {".example.com", SelectionKind::link, "https://example.com", "example.com"},  // "." trimmed
      {"/example.com/", SelectionKind::prose, std::nullopt, std::nullopt},          // no host
      {"example.toolongtopleveld", SelectionKind::prose, std::nullopt, std::nullopt},
      {"ex_ample.com", SelectionKind::prose, std::nullopt, std::nullopt},
      {"münchen.de", SelectionKind::link, "https://münchen.de", "m%C3%BCnchen.de"},
  };
  for (const Case& c : cases) {
    const auto content = SelectionClassifier::classify(c.text, standIn());
    // Fatal, because the following lines dereference the optional. A failure here also ends the
    // test before the remaining rows.
    ASSERT_TRUE(content) << c.text;
    EXPECT_EQ(content->kind, c.kind) << c.text;
    EXPECT_EQ(content->url, c.url) << c.text;
    EXPECT_EQ(content->display, c.display) << c.text;
    EXPECT_FALSE(content->looksLikeError) << c.text;
    // Links and e-mails count as one word and carry no language. Prose rows are left out here
    // because their word counts differ from row to row.
    if (c.kind != SelectionKind::prose) {
      EXPECT_EQ(content->wordCount, 1) << c.text;
      EXPECT_EQ(content->language, std::nullopt) << c.text;
    }
  }
}

// The real detector (libphonenumber at the POSSIBLE leniency, which takes 555 numbers), one
// table.
TEST(SelectionClassifier, PhoneNumbersThroughTheRealDetector) {
  // The URL keeps digits and a leading plus and drops the other marks. No country code is added to
  // a national number: "(415) 555-0100" gives "tel:4155550100" although the region is US.
  struct Case {
    std::string text;
    std::optional<std::string> url;
  } cases[] = {
      {"+1 (555) 123-4567", "tel:+15551234567"},
      {"(415) 555-0100", "tel:4155550100"},
      {"415.555.0100", "tel:4155550100"},
      {"1234567890123456", std::nullopt},   // 16 digits
      {"555/123-4567", std::nullopt},       // a slash
      {"call 415 555 0100", std::nullopt},  // a word
      {"12345", std::nullopt},              // too few digits
  };
  for (const Case& c : cases) {
    // Returns a pair of URL and display text. The display text is the input as the user wrote it,
    // which the check on second confirms.
    const auto found = SelectionClassifier::phone(c.text, "US");
    EXPECT_EQ(found ? std::optional(found->first) : std::nullopt, c.url) << c.text;
    if (found) {
      EXPECT_EQ(found->second, c.text);
    }
  }
  // The same number through the whole classifier, to show that its phone step is reached before
  // the text is taken for prose.
  const auto content = SelectionClassifier::classify("+1 (555) 123-4567", standIn());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->kind, SelectionKind::phone);
  EXPECT_EQ(content->url, "tel:+15551234567");
  EXPECT_EQ(content->display, "+1 (555) 123-4567");
  // Words are split at spaces, so "+1", "(555)" and "123-4567" make three.
  EXPECT_EQ(content->wordCount, 3);
  // libphonenumber reads no longer texts: 251 characters are no number, whatever they hold.
  EXPECT_FALSE(SelectionClassifier::phone("+1 555 123 4567" + std::string(236, ' '), "US"));
}

TEST(CodeSignals, LineScoresAndCode) {
  // Points from several rules add up: "    return foo.bar(x);" reaches 2 + 2 + 1 + 1 = 6. An error
  // message such as "TypeError: x is undefined" scores 0, so its classification as code must come
  // from the separate error check. A call needs a name that does not begin with a digit, hence 1
  // for "_(x)" and 0 for "9(x)".
  const std::pair<std::string, int> scores[] = {
      {"$ git status", 3},
      {"if x", 2},
      {"TypeError: x is undefined", 0},
      {"    return foo.bar(x);", 2 + 2 + 1 + 1},
      {"}", 2},
      {"<div class=\"a\">", 2},
      {"a == b && c", 1},
      {"print(x) (y", 1},
      {"(x)", 0},  // no name before the parenthesis
      {"_(x)", 1},
      {"9(x)", 0},
  };
  for (const auto& [line, score] : scores) EXPECT_EQ(CodeSignals::lineScore(line), score) << line;

  // A score above zero is not enough: "if x" scores 2 and is no code, while "$ git status" scores
  // 3 and is. Text made of blank lines is no code either.
  const std::pair<std::string, bool> texts[] = {
      {"$ git status", true},
      {"if x", false},
      {"func a() {\n  return 1\n}", true},
      {"hello there\nhow are you", false},
      {"\n\n  \t\n", false},
  };
  for (const auto& [text, code] : texts) EXPECT_EQ(CodeSignals::isCode(text), code) << text;
}

// The call rule scans linearly in place of its pattern, which backtracks quadratically over
// runs such as "a.a.a…"; on short random lines both must agree.
TEST(CodeSignals, CallScanEqualsThePattern) {
  // A name, optional dotted names, then parentheses with no others inside. The pattern is searched
  // for, not anchored, so "9a(x)" matches from the "a" and the scan has to accept it too.
  const Regex call("[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*\\([^()]*\\)");
  // "é" is a letter but no ASCII one: neither side takes it into a name.
  const std::string pieces[] = {"a", "Z", "_", "9", ".", "(", ")", " ", "x", "\xC3\xA9"};
  // A fixed seed repeats the same lines on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(45);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // The length is drawn once, before the pieces. It may be 0, which also tests the empty line.
    for (std::size_t n = length(random); n > 0; --n) line += pieces[pick(random)];
    EXPECT_EQ(CodeSignals::hasCall(line), call.find(line).match.has_value()) << line;
  }
}

// Error words are looked for in the first six lines that are not blank. "error: sixth" stands on
// the eighth line of its text but is the sixth with content, so it counts; "error: seventh" comes
// one too late. A match makes the text code even if its lines score nothing.
TEST(SelectionClassifier, CodeAndErrors) {
  struct Case {
    std::string text;
    SelectionKind kind;
    bool looksLikeError;
  } cases[] = {
      {"$ git status", SelectionKind::code, false},
      {"TypeError: x is undefined", SelectionKind::code, true},
      {"Traceback (most recent call last):\n  File \"a.py\"", SelectionKind::code, true},
      {"warning: unused variable", SelectionKind::code, true},
      {"Terror: a horror story", SelectionKind::code, true},  // the pattern's own reading
      {"one\ntwo\nthree\nfour\nfive\nsix\nerror: seventh", SelectionKind::prose, false},
      {"one\n\n\ntwo\nthree\nfour\nfive\nerror: sixth", SelectionKind::code, true},
      {"if x", SelectionKind::prose, false},
  };
  for (const Case& c : cases) {
    const auto content = SelectionClassifier::classify(c.text, standIn());
    ASSERT_TRUE(content) << c.text;
    EXPECT_EQ(content->kind, c.kind) << c.text;
    EXPECT_EQ(content->looksLikeError, c.looksLikeError) << c.text;
    EXPECT_EQ(content->url, std::nullopt) << c.text;
    if (c.kind == SelectionKind::code) {
      EXPECT_EQ(content->language, std::nullopt) << c.text;
    }
  }
}

// A language is reported only for three words or more, at a probability of at least 0.6, and not
// for the code "un". "hello there" fails on word count even at probability 1.
TEST(SelectionClassifier, LanguageOfProse) {
  struct Case {
    std::string text;
    SelectionClassifier::Context context;
    std::optional<std::string> language;
    int words;
  } cases[] = {
      {"hello there", standIn("en", 1), std::nullopt, 2},  // under three words
      {"a b c", standIn("fr", 0.6), "fr", 3},              // the edge itself
      {"a b c", standIn("fr", 0.59), std::nullopt, 3},
      {"a b c", standIn("un", 0.9), std::nullopt, 3},
      // The offline recogniser.
      {"The quick brown fox jumps over the lazy sleeping dog.", {}, "en", 10},
      {"El perro come su comida en la cocina cada mañana.", {}, "es", 10},
      {"hello there", {}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    const auto content = SelectionClassifier::classify(c.text, c.context);
    ASSERT_TRUE(content) << c.text;
    EXPECT_EQ(content->kind, SelectionKind::prose) << c.text;
    EXPECT_EQ(content->language, c.language) << c.text;
    EXPECT_EQ(content->wordCount, c.words) << c.text;
  }
}

TEST(SelectionClassifier, RecogniserSeesTheFirstThousandCharacters) {
  // Starts at 0, so the test also fails if the recogniser is not called at all.
  std::size_t seen = 0;
  SelectionClassifier::Context context;
  context.recognizer = [&seen](std::string_view text) {
    seen = text.size();
    return std::optional<language::Guess>();
  };
  std::string text;
  // Makes 2000 ASCII characters, twice the cut. Being ASCII, they let the byte size in the
  // recogniser stand for the character count.
  for (int i = 0; i < 400; ++i) text += "word ";
  (void)SelectionClassifier::classify(text, context);
  EXPECT_EQ(seen, 1000u);
}

TEST(IssueSignals, ProblemWords) {
  // Whole words count, not beginnings: "crashes" matches and "crashpad" does not. The typographic
  // apostrophe in "doesn’t" is accepted.
  const std::pair<std::string, bool> cases[] = {
      {"the app crashes on launch", true},
      {"it doesn’t load", true},
      {"it still shows the old name", true},
      {"Login is not working", true},
      {"all good here", false},
      {"crashpad", false},
      {"an issue", true},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(IssueSignals::matches(text), expected) << text;
  // Either sign is enough: with harmless text, the error flag alone turns the answer to true.
  SelectionContent content;
  content.text = "all fine";
  EXPECT_FALSE(content.looksLikeIssue());
  content.looksLikeError = true;
  EXPECT_TRUE(content.looksLikeIssue());
}

TEST(SelectionKind, RawValues) {
  // The strings must convert back to the same kind, and matching is exact: "Link" with a capital
  // is unknown.
  for (auto kind : {SelectionKind::link, SelectionKind::email, SelectionKind::phone,
                    SelectionKind::code, SelectionKind::prose})
    EXPECT_EQ(selectionKindFromString(toString(kind)), kind);
  EXPECT_EQ(selectionKindFromString("Link"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
