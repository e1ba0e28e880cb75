/*
 * Checks the texts built from a selection when it is reported, and the part of a window capture
 * that goes with it. A report is made from text, app, place, address and date; its methods then
 * derive the source, context line, quote, footer and fallback title from those fields. Credentials
 * are replaced when the report is constructed, so the derived texts and the length cuts work on
 * cleaned fields. The crop test stands apart and deals with geometry only.
 */
#include "SelectionBar/SelectionReport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

using geometry::Rect;
using geometry::Size;

// Built from pieces so that no whole token sits in the source.
const std::string kKeySelectionReport =
    std::string("gh") + "p_" + "A1b2C3A1b2C3A1b2C3A1b2C3A1b2C3A1b2C3";
constexpr std::string_view kDot = " \u00B7 ";

// Fixes time zone and locale, since the formatted dates would otherwise change with the machine
// that runs the tests.
calendar::Calendar newYork() {
  return calendar::Calendar(*calendar::TimeZone::named("America/New_York"), "en_US");
}

// 4 March 2025, 10:00 in New York.
Date march4() {
  // Both lookups return optionals and are dereferenced directly, so the zone must be known to the
  // calendar library and the date valid.
  return *calendar::date({2025, 3, 4, 10, 0, 0}, *calendar::TimeZone::named("America/New_York"));
}

TEST(SelectionReport, Source) {
  // The app name is dropped from the place only when a comma and a space follow it, which keeps it
  // from appearing twice. "Slacker, x" merely begins with the same letters and stays whole. A
  // missing or empty place leaves the app name alone.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"Slack, #support", "Slack · #support"},
      {"#support", "Slack · #support"},
      {std::nullopt, "Slack"},
      {"", "Slack"},
      {"Slack, ", "Slack · "},
      {"Slacker, x", "Slack · Slacker, x"},
  };
  for (const auto& [place, source] : cases)
    EXPECT_EQ(SelectionReport("x", "Slack", place).source(), source) << place.value_or("-");
}

TEST(SelectionReport, ContextAndFooter) {
  const std::string when = "Mar 4, 2025, 10:00\u202FAM";  // ICU writes U+202F before AM
  const SelectionReport plain("App crashes\n\nwhen I log in", "Slack", "#support", std::nullopt,
                              march4());
  EXPECT_EQ(plain.context(newYork()), "Reported in: Slack · #support · Selected: " + when);
  EXPECT_EQ(plain.footer(newYork()),
            "\n\n---\n_Reported from Slack · #support · " + when + " · sent from Kelvo_");

  // Without a place the source is just the app. The address appears in full in the context line
  // but as a Markdown link in the footer.
  const SelectionReport page("x", "Safari", std::nullopt, "https://example.com/a", march4());
  EXPECT_EQ(page.context(newYork()),
            "Reported in: Safari · Page: https://example.com/a · Selected: " + when);
  EXPECT_EQ(page.footer(newYork()), "\n\n---\n_Reported from Safari · " + when +
                                        " · [source](https://example.com/a) · sent from Kelvo_");

  // A file address is kept in the context line, but the footer gets no link for it.
  const SelectionReport file("x", "Preview", std::nullopt, "file:///tmp/a.pdf", march4());
  EXPECT_NE(file.context(newYork()).find("Page: file:///tmp/a.pdf"), std::string::npos);
  EXPECT_EQ(file.footer(newYork()).find("[source]"), std::string::npos);

  // Nothing in the address can end the link early.
  const SelectionReport paren("x", "Safari", std::nullopt, "https://w.org/C_(lang) x\ty", march4());
  // An unescaped ")" would close the Markdown link. The parentheses, the space and the tab become
  // %28, %29, %20 and %09.
  EXPECT_NE(paren.footer(newYork()).find("[source](https://w.org/C_%28lang%29%20x%09y)"),
            std::string::npos);
}

TEST(SelectionReport, Quote) {
  // Outer whitespace is trimmed, then each line gets its own quote mark. The blank line needs one
  // as well, or the Markdown quote would be split in two.
  const SelectionReport report("  App crashes\n\nwhen I log in \n", "Slack", "#support");
  EXPECT_EQ(report.quote(),
            "**Original message** (Slack · #support)\n> App crashes\n>\n> when I log in");
  // Carriage return and line feed count as two line ends here, which leaves an empty quoted line
  // between "a" and "b".
  EXPECT_EQ(SelectionReport("a\r\nb", "Mail").quote(), "**Original message** (Mail)\n> a\n>\n> b");

  // The cap is 1500 characters of message, and the ellipsis comes on top: 1501 characters become
  // 1500 plus the mark.
  const std::string exact(1500, 'q');
  EXPECT_EQ(SelectionReport(exact, "Mail").quote(), "**Original message** (Mail)\n> " + exact);
  EXPECT_EQ(SelectionReport(exact + "r", "Mail").quote(),
            "**Original message** (Mail)\n> " + exact + "\u2026");
}

TEST(SelectionReport, FallbackTitle) {
  // Here the ellipsis counts towards the limit of 70, unlike in the quote: 71 characters become 69
  // plus the mark. The title is the first line with content, and blank text gives an empty title.
  const std::string seventy(70, 't');
  const std::pair<std::string, std::string> cases[] = {
      {"\n\n" + seventy + "\nmore", seventy},
      {seventy + "u", std::string(69, 't') + "\u2026"},
      {"first\u2028second", "first"},
      {"   ", ""},
  };
  for (const auto& [text, title] : cases)
    EXPECT_EQ(SelectionReport(text, "Mail").fallbackTitle(), title) << text.substr(0, 20);
}

// Credentials leave no piece of the report, whichever field they came in; e-mail addresses
// and phone numbers stay.
TEST(SelectionReport, CredentialsAreRemovedEverywhere) {
  const SelectionReport report(
      "token " + kKeySelectionReport + " from ann@example.com, +1 415 555 0100", "Slack",
      "Slack, #ops " + kKeySelectionReport, "https://example.com/?token=" + kKeySelectionReport,
      march4());
  // The fields themselves are already clean right after construction, before a method is called,
  // so code that reads them directly sees no credential either.
  EXPECT_EQ(report.text, "token [SECRET] from ann@example.com, +1 415 555 0100");
  EXPECT_EQ(report.place, "Slack, #ops [SECRET]");
  EXPECT_EQ(report.url, "https://example.com/?token=[SECRET]");
  // The search leaves out the first four characters of the key, so a remainder that merely lost
  // its prefix is found too.
  for (const std::string& piece : {report.source(), report.context(newYork()), report.quote(),
                                   report.footer(newYork()), report.fallbackTitle()})
    EXPECT_EQ(piece.find(kKeySelectionReport.substr(4)), std::string::npos) << piece;
}

// A cut that would end inside a placeholder moves back to its start.
TEST(SelectionReport, CutsNeverSplitAPlaceholder) {
  // The 1496 letters and the space fill 1497 places, so "[SECRET]" takes 1498 to 1505 and crosses
  // the cap of 1500. The cut goes back to 1497, which leaves the space before the ellipsis.
  const std::string quoteText = std::string(1496, 'a') + " " + kKeySelectionReport + " end";
  EXPECT_EQ(SelectionReport(quoteText, "Mail").quote(),
            "**Original message** (Mail)\n> " + std::string(1496, 'a') + " \u2026");
  // The same for the title: the placeholder starts at 66 and would be cut at 69, so 65 characters
  // remain.
  const std::string titleText = std::string(64, 'a') + " " + kKeySelectionReport + " end";
  EXPECT_EQ(SelectionReport(titleText, "Mail").fallbackTitle(), std::string(64, 'a') + " \u2026");
  // The cut at 69 falls right behind the placeholder, which therefore stays; only " end" is lost.
  const std::string fits =
      std::string(60, 'a') + " " + kKeySelectionReport + " end";  // "[SECRET]" ends at 69
  EXPECT_EQ(SelectionReport(fits, "Mail").fallbackTitle(),
            std::string(60, 'a') + " [SECRET]\u2026");
}

TEST(ReportCapture, CropRect) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Rect window(100, 50, 1000, 800);  // y grows downwards
  const Size image{2000, 1600};           // a 2× capture
  const Rect whole(0, 0, 2000, 1600);
  // In "middle" the selection starts 400 and 250 units inside the window, or at pixel 800, 500 at
  // scale 2. The crop begins 80 units further left and 120 further up, at 640, 260, and ends at
  // the image's edges, which gives 1360 by 1340. Fractions round outwards: 640.6 becomes 640.
  struct Case {
    std::string name;
    Rect window;
    // In the same coordinates as the window. Without one, or when it lies outside the window, the
    // whole image is used.
    std::optional<Rect> selection;
    Size image;
    // Empty when a size is zero or a number is NaN. That differs from a crop that would be too
    // small, such as 199 pixels wide, which falls back to the whole image.
    std::optional<Rect> crop;
  } cases[] = {
      {"no selection", window, std::nullopt, image, whole},
      {"selection off the window", window, Rect(2000, 50, 10, 10), image, whole},
      {"middle", window, Rect(500, 300, 200, 20), image, Rect(640, 260, 1360, 1340)},
      {"top-left corner", window, Rect(100, 50, 50, 20), image, Rect(0, 0, 2000, 1480)},
      {"near the bottom", window, Rect(500, 800, 100, 20), image, Rect(640, 1260, 1360, 340)},
      {"fractions widen outwards", window, Rect(500.3, 300.3, 10, 10), image,
       Rect(640, 260, 1360, 1340)},
      {"199 pixels wide: whole image", window, Rect(1100 - 99.5 + 80, 300, 10, 10), image, whole},
      {"119 pixels high: whole image", Rect(100, 50, 1000, 59.5), Rect(500, 60, 10, 10),
       Size{2000, 119}, Rect(0, 0, 2000, 119)},
      {"window of no size", Rect(0, 0, 0, 800), std::nullopt, image, std::nullopt},
      {"image of no size", window, std::nullopt, Size{2000, 0}, std::nullopt},
      {"NaN window", Rect(kNaN, 0, 10, 10), std::nullopt, image, std::nullopt},
      {"NaN selection", window, Rect(500, kNaN, 10, 10), image, std::nullopt},
      {"NaN image", window, std::nullopt, Size{kNaN, 10}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportCapture::cropRect(c.window, c.selection, c.image), c.crop) << c.name;
}

}  // namespace
}  // namespace kelvo
