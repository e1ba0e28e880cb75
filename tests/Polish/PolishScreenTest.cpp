/*
 * Checks the helpers that gather and describe context from the screen: the one-line summary of
 * what was used, recipient names from field text, the channel from a window title, the image area
 * and line order for OCR, and the token summary. Inputs are plain values made in the tests, with
 * no real window or app behind them. Where a test runs a table, a failure prints the row's name,
 * label or expected text so that the row can be found.
 */
#include "Polish/PolishScreen.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using std::nullopt;
using KindPolishScreen = PolishRecipients::FieldKind;
using geometry::Rect;
using geometry::Size;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The source defaults to none, and a thread with that source is ignored, so a case about thread
// text has to pass another source.
PolishScreenContext contextPolishScreen(std::vector<std::string> recipients,
                                        std::optional<std::string> thread = nullopt,
                                        PolishThreadSource source = PolishThreadSource::none) {
  PolishScreenContext c;
  c.recipients = std::move(recipients);
  c.thread = std::move(thread);
  c.threadSource = source;
  return c;
}

std::string lines(int count) {
  std::string out;
  // Every line ends in a newline, and no empty line may be counted after the last one: lines(99)
  // must give 99 messages.
  for (int i = 0; i < count; ++i) out += "line\n";
  return out;
}

TEST(PolishContextLine, Parts) {
  using S = PolishThreadSource;
  // The thread's four lines count as two messages, since the ellipsis line and the empty line are
  // skipped. The three recipients shorten to the first word of the first name and the number of
  // others: Anna +2.
  PolishScreenContext full =
      contextPolishScreen({"Anna Berg", "b@y", "c"}, "one\n\u2026\n\ntwo", S::accessibility);
  full.channel = "#design";
  full.subject = "Plans";
  PolishScreenContext emptyParts = contextPolishScreen({}, "", S::screen);
  emptyParts.channel = "";
  emptyParts.subject = "";
  struct Case {
    PolishScreenContext screen;
    bool onDevice;
    const char* expected;
  };
  // An address shortens to the part before the @. Accessibility text is counted up to 99 and then
  // shown as 99+, while screen text gets no count. On the device the line says No context even
  // when there is a recipient.
  const std::vector<Case> cases = {
      {contextPolishScreen({}), false, "No context"},
      {contextPolishScreen({"anna@example.org"}), true, "No context (on-device)"},
      {emptyParts, false, "No context"},
      {full, false, "Used: Mail \u00B7 #design \u00B7 to Anna +2 \u00B7 subject \u00B7 2 messages"},
      {contextPolishScreen({"anna@example.org"}), false, "Used: Mail \u00B7 to anna"},
      {contextPolishScreen({"   "}), false, "Used: Mail \u00B7 to    "},
      {contextPolishScreen({}, "only one", S::accessibility), false, "Used: Mail \u00B7 1 message"},
      {contextPolishScreen({}, "\n\u2026\n\n", S::accessibility), false, "No context"},
      {contextPolishScreen({}, lines(99), S::accessibility), false,
       "Used: Mail \u00B7 99 messages"},
      {contextPolishScreen({}, lines(100), S::accessibility), false,
       "Used: Mail \u00B7 99+ messages"},
      {contextPolishScreen({}, "  ", S::screen), false, "Used: Mail \u00B7 screen text"},
      {contextPolishScreen({}, "text", S::none), false, "No context"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishContextLine::text("Mail", c.screen, c.onDevice), c.expected) << c.expected;
  }
  // A carriage return with its newline is one break and U+2028 is another, which makes three
  // lines.
  EXPECT_EQ(contextPolishScreen({}, "a\r\nb\u2028c", S::accessibility).threadLines(), 3);
}

TEST(PolishRecipients, FieldKind) {
  // Letter case, outer spaces and a final colon do not matter. Tomorrow starts with the letters of
  // To but must not match.
  const std::vector<std::pair<std::optional<std::string>, std::optional<KindPolishScreen>>> cases =
      {
          {nullopt, nullopt},
          {" \n ", nullopt},
          {"To:", KindPolishScreen::to},
          {"TO RECIPIENTS (3)", KindPolishScreen::to},
          {"Send to", KindPolishScreen::to},
          {"  Subject:  ", KindPolishScreen::subject},
          {"Subject line", KindPolishScreen::subject},
          {"Add a subject", KindPolishScreen::subject},
          {"Cc", nullopt},
          {"Tomorrow", nullopt},
      };
  for (const auto& [label, expected] : cases) {
    EXPECT_EQ(PolishRecipients::fieldKind(label), expected) << label.value_or("(none)");
  }
}

TEST(PolishRecipients, Names) {
  // Entries split at semicolons, commas and line breaks. The second Anna Berg is dropped as a
  // duplicate despite its other address and letter case, and an entry without a name keeps its
  // address. Cc, the single x and the 61-character entry are skipped, while 60 characters still
  // pass.
  const std::vector<std::string> texts = {
      "\"Anna Berg\" <anna@x.org>; ANNA BERG <other@x.org>, bob@y.org",
      "Cc\nx\n<carol@z.org>\r\n 'Dan' ", std::string(61, 'a') + "," + std::string(60, 'b')};
  EXPECT_EQ(PolishRecipients::names(texts, 10),
            (std::vector<std::string>{"Anna Berg", "bob@y.org", "carol@z.org", "Dan",
                                      std::string(60, 'b')}));
  // Duplicates do not use up the limit: bob comes third in the text but second in the result.
  EXPECT_EQ(PolishRecipients::names(texts, 2),
            (std::vector<std::string>{"Anna Berg", "bob@y.org"}));
  EXPECT_TRUE(PolishRecipients::names(texts, 0).empty());
  EXPECT_TRUE(PolishRecipients::names(texts, -3).empty());
}

TEST(PolishPlace, Channel) {
  const PolishAppInfo slack{"slack", "Slack", PolishTone::casual, true};
  const PolishAppInfo mail{"mail", "Mail", PolishTone::neutral, true};
  // The app name goes after either separator, and a private channel gains the # its title lacks.
  // The same title under another app gives nothing.
  EXPECT_EQ(PolishPlace::channel("#general - Slack", slack), "#general");
  EXPECT_EQ(PolishPlace::channel("ops (Private) | Slack", slack), "#ops");
  EXPECT_EQ(PolishPlace::channel("Design Lead (DM) - Slack", slack), "DM with Design Lead");
  EXPECT_EQ(PolishPlace::channel("#general - Slack", mail), nullopt);
  EXPECT_EQ(PolishPlace::channel(nullopt, slack), nullopt);
}

TEST(PolishOCR, CropRect) {
  const Rect window(100, 50, 800, 600);
  const Size image{1600, 1200};  // two pixels per point
  struct Case {
    const char* name;
    Rect window;
    Rect field;
    Size image;
    std::optional<Rect> expected;
  };
  // The first row widens x 300 to 500 by 32 on each side, giving 268 to 532. Less the window's 100
  // and times two, that is 336 to 864, so the width is 528; the height is (450 - 50) * 2 = 800. In
  // the narrow row, 848 to 952 is clamped at the window's edge, 900, which leaves 52 points and no
  // result.
  const std::vector<Case> cases = {
      {"above the field, 32 points wider", window, Rect(300, 450, 200, 30), image,
       Rect(336, 0, 528, 800)},
      {"fractions round outwards", window, Rect(300.3, 450.2, 200, 30), image,
       Rect(336, 0, 529, 801)},
      {"39 points below the top", window, Rect(300, 89, 200, 30), image, nullopt},
      {"40 points below the top", window, Rect(300, 90, 200, 30), image, Rect(336, 0, 528, 80)},
      {"wider than the window: clamped", window, Rect(0, 450, 2000, 30), image,
       Rect(0, 0, 1600, 800)},
      {"under 80 points wide", window, Rect(880, 450, 40, 30), image, nullopt},
      {"zero-width window", Rect(100, 50, 0, 600), Rect(100, 450, 0, 30), image, nullopt},
      {"outside the window", window, Rect(2000, 450, 200, 30), image, nullopt},
      {"NaN field", window, Rect(nan, 450, 200, 30), image, nullopt},
      {"infinite window", Rect(100, 50, inf, 600), Rect(300, 450, 200, 30), image, nullopt},
      {"NaN image", window, Rect(300, 450, 200, 30), Size{nan, 1200}, nullopt},
  };
  for (const Case& c : cases) {
    const auto got = PolishOCR::cropRect(c.window, c.field, c.image);
    // Stops on a mismatch, so c.expected surely has a value when it is read below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->origin, c.expected->origin) << c.name;
      EXPECT_EQ(got->size, c.expected->size) << c.name;
    }
  }
}

TEST(PolishOCR, TextSortsTopFirstWithNanLastAndDropsNoise) {
  // Equal tops keep their input order, and so do the NaN lines at the end. The single letter and
  // the line without letters are dropped.
  const std::vector<PolishOCR::Line> lines = {
      {"  third line ", 30}, {"unplaced", nan}, {"x", 5},         {"12:45 -- 3", 6},
      {"first line", 10},    {"second a", 20},  {"second b", 20}, {"also unplaced", nan}};
  EXPECT_EQ(PolishOCR::text(lines, "", PolishOCR::limit),
            "first line\nsecond a\nsecond b\nthird line\nunplaced\nalso unplaced");
  EXPECT_EQ(PolishOCR::text({{"x", 1}, {"42", 2}}, "", PolishOCR::limit), nullopt);
  // Many NaN tops among numbers must not upset the sort.
  std::vector<PolishOCR::Line> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"line " + std::to_string(i), i % 3 ? 200.0 - i : nan});
  const auto text = PolishOCR::text(many, "", 100000);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 9), "line 199\n");
}

TEST(PolishInspection, TokenSummary) {
  PolishInspection run;
  run.inputTokens = 1200;
  run.outputTokens = 90;
  EXPECT_EQ(run.tokenSummary(), "1200 in \u00B7 90 out");
  // The two cache parts were absent above and appear, between input and output, once their counts
  // are set.
  run.cacheReadTokens = 800;
  run.cacheWriteTokens = 40;
  EXPECT_EQ(run.tokenSummary(),
            "1200 in \u00B7 800 cached \u00B7 40 written to cache \u00B7 90 out");
}

}  // namespace
}  // namespace kelvo
