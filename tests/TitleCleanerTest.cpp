/*
 * Checks how screenshot titles are cleaned and how that cleaning is applied to records already
 * stored. The first tests call the cleaner on plain values: it strips app names and screenshot
 * wording, judges whether the rest says anything, and otherwise turns to recognised text. The
 * migration tests build on this, first deciding the new title for single records, then running
 * over an in-memory store that each test creates for itself. There the order of calls matters,
 * because a title may change between being listed and being rewritten.
 */
#include "TitleCleaner.h"

#include <gtest/gtest.h>

#include "Stores/ScreenshotStore.h"

namespace kelvo {
namespace {

using Names = std::vector<std::optional<std::string>>;
using std::nullopt;

// Lets one list of names serve both calls in the table: clean takes names that may be absent,
// strip is given only those that are there.
std::vector<std::string> present(const Names& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (n) out.push_back(*n);
  }
  return out;
}

// The two results differ where stripping leaves too little. "Screenshot of Slack conversation"
// strips to "conversation", which is generic, so clean keeps the app name and gives "Slack
// conversation". "Slack window" has no such way out and gives no title. The separator matters for
// a short name that was not passed in: "Chrome: Gmail inbox" loses its prefix, "Chrome - Gmail
// inbox" keeps it.
TEST(TitleCleaner, StripsAndCleansTheExamples) {
  struct Case {
    const char* title;
    Names apps;
    const char* stripped;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"Google Chrome - Stripe payout schedule",
       {"Google Chrome"},
       "Stripe payout schedule",
       "Stripe payout schedule"},
      {"Stripe payout schedule - Google Chrome",
       {"Google Chrome"},
       "Stripe payout schedule",
       "Stripe payout schedule"},
      {"A screenshot of the Stripe dashboard", {}, "Stripe dashboard", "Stripe dashboard"},
      {"Slack's general channel", {}, "general channel", "general channel"},
      {"Slack\u2019s general channel", {}, "general channel", "general channel"},
      {"Xcode build error screenshot", {}, "Xcode build error", "Xcode build error"},
      {"Chrome - Gmail inbox", {}, "Chrome - Gmail inbox", "Chrome - Gmail inbox"},
      {"Chrome: Gmail inbox", {}, "Gmail inbox", "Gmail inbox"},
      {"Screenshot of Slack conversation", {"Slack"}, "conversation", "Slack conversation"},
      {"Slack window", {}, "window", nullopt},
      {"Screenshot", {}, "", nullopt},
      {"screen shot", {}, "", nullopt},
      {"screenshots of invoices", {}, "screenshots of invoices", "screenshots of invoices"},
      {"Slack for teams", {"Slack"}, "Slack for teams", "Slack for teams"},
      {"Safari window", {"Safari"}, "window", nullopt},
      {"Chat", {}, "Chat", "Chat"},
      {"\u201CInvoice  #1234 overdue.\u201D", {}, "Invoice #1234 overdue", "Invoice #1234 overdue"},
      {"This is a screenshot of an invoice list", {}, "invoice list", "invoice list"},
      {"SCREENSHOT OF \u00DCberweisung", {}, "\u00DCberweisung", "\u00DCberweisung"},
      {"Invoice 1234 via Slack", {"slack"}, "Invoice 1234", "Invoice 1234"},
      {"Invoice 1234 | Safari", {}, "Invoice 1234", "Invoice 1234"},
      {"Invoice 1234 \u2014 Acme Portal", {"Acme Portal"}, "Invoice 1234", "Invoice 1234"},
      {"Screenshot of Google Chrome - Jira board screenshot",
       {},
       "Google Chrome - Jira board",
       "Google Chrome - Jira board"},
      {"Chrome window showing invoices", {}, "window showing invoices", "window showing invoices"},
      {"", {}, "", nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleCleaner::strip(c.title, present(c.apps)), c.stripped) << c.title;
    // The empty list leaves nothing to fall back to, so the result rests on the title and names
    // alone. Its type is spelled out because clean is also called with plain text in this place.
    EXPECT_EQ(TitleCleaner::clean(std::string(c.title), c.apps, std::vector<OCRLine>{}), c.cleaned)
        << c.title;
  }
  EXPECT_EQ(TitleCleaner::clean(nullopt, {}, std::vector<OCRLine>{}), nullopt);
}

TEST(TitleCleaner, FallsBackToRecognisedText) {
  // The same line serves a title with nothing useful in it, a missing title and a good one, so
  // only the title decides whether the line is used.
  std::vector<OCRLine> lines = {{"Reservation sync failed", 0.05, 0.2}};
  EXPECT_EQ(TitleCleaner::clean(std::string("Slack window"), {}, lines), "Reservation sync failed");
  EXPECT_EQ(TitleCleaner::clean(nullopt, {}, lines), "Reservation sync failed");
  // A good title wins over any line.
  EXPECT_EQ(TitleCleaner::clean(std::string("Stripe payout"), {}, lines), "Stripe payout");
  // A generic fallback is refused, and then so is the generic title.
  EXPECT_EQ(TitleCleaner::clean(std::string("Screenshot"), {"Slack"},
                                std::vector<OCRLine>{{"Slack messages", 0.05, 0.2}}),
            nullopt);
  // Plain text: the first qualifying line.
  EXPECT_EQ(TitleCleaner::clean(std::string("Screenshot"), {},
                                "OK\nInvoice overdue notice\nLater line here"),
            "Invoice overdue notice");
}

// A title is judged against the names passed in, whatever their case: "Slack window" is generic
// when Slack is among them and not otherwise. Titles made up of filler words, such as "my new app
// view", are generic without any names, as are an empty title and a single character.
TEST(TitleCleaner, GenericTitlesAndNames) {
  struct Case {
    const char* title;
    std::vector<std::string> apps;
    bool generic;
  } cases[] = {
      {"X", {}, true},
      {"", {}, true},
      {"Chat", {}, true},
      {"conversation", {}, true},
      {"Slack window", {"slack"}, true},
      {"Slack window", {}, false},
      {"my new app view", {}, true},
      {"Invoice", {}, false},
      {"The Google Chrome page", {"Google Chrome"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TitleCleaner::isGeneric(c.title, c.apps), c.generic) << c.title;

  // Names are trimmed, lowercased and have inner runs of spaces reduced to one before they are
  // compared, so the three spellings of Slack become one entry. Blank and absent names drop out,
  // and the order of first appearance stays.
  EXPECT_EQ(TitleCleaner::normalizedNames(
                {"Slack", " slack ", "SLACK", "", nullopt, "  ", "Google   Chrome"}),
            (std::vector<std::string>{"slack", "google chrome"}));
  // An apostrophe or hyphen ends a word, digits and letters stay together, and lowercasing covers
  // accented letters too.
  EXPECT_EQ(TitleCleaner::words("Don't-stop ÉTÉ 42x"),
            (std::vector<std::string>{"don", "t", "stop", "été", "42x"}));
}

TEST(TitleCleaner, LinesFromText) {
  std::string text;
  // The doubled newline puts an empty line after each of the 100, which must neither become a line
  // nor use up a number.
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n\n";
  auto lines = TitleCleaner::lines(text);
  // At most 60 lines are kept, and they are the first ones.
  ASSERT_EQ(lines.size(), 60u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], (OCRLine{"line " + std::to_string(i), 0.02, i / 60.0}));
  }
  // A carriage return with its newline does not split the text, so this stays one line at place 0.
  // The bare newline below does split, and the second of two lines is at 1 / 2 = 0.5.
  EXPECT_EQ(TitleCleaner::lines("a\r\nb"), (std::vector<OCRLine>{{"a\r\nb", 0.02, 0}}));
  EXPECT_EQ(TitleCleaner::lines("a\nb"), (std::vector<OCRLine>{{"a", 0.02, 0}, {"b", 0.02, 0.5}}));
  EXPECT_TRUE(TitleCleaner::lines("").empty());
  EXPECT_TRUE(TitleCleaner::lines("\n\n").empty());
}

// The file name is what follows the last slash; without a slash, rfind gives npos, adding 1 wraps
// to 0, and the whole path is used. Both times are the same for every record.
ScreenshotRecord shot(const std::string& path, std::optional<std::string> title, NameSource source,
                      std::optional<std::string> app = std::nullopt, std::string ocr = "") {
  ScreenshotRecord record(path, path.substr(path.rfind('/') + 1), 1741338000, 1741338000);
  record.title = std::move(title);
  record.nameSource = source;
  record.app = std::move(app);
  record.ocrText = std::move(ocr);
  return record;
}

// An absent result means the record keeps its title, not that the title is erased. A title from
// the user is kept while the file name still matches it, ignoring case and a number at the end
// such as "-2"; with an unrelated file name it is cleaned like the others. An original title is
// left alone, and so is one that has nothing better to change to, such as "Screenshot" without any
// text.
TEST(TitleMigration, CleanedTitles) {
  struct Case {
    ScreenshotRecord record;
    std::optional<std::string> expected;
  } cases[] = {
      {shot("/s/a.png", nullopt, NameSource::ai), nullopt},
      {shot("/s/a.png", "", NameSource::ai), nullopt},
      {shot("/s/a.png", "Screenshot of invoice 1234", NameSource::original), nullopt},
      {shot("/s/screenshot-of-invoice-1234.png", "Screenshot of invoice 1234", NameSource::user),
       nullopt},
      {shot("/s/Screenshot-Of-Invoice-1234-2.png", "Screenshot of invoice 1234", NameSource::user),
       nullopt},
      {shot("/s/Screenshot 2025-03-07 at 10.00.00.png", "Screenshot of invoice 1234",
            NameSource::user),
       "invoice 1234"},
      {shot("/s/a.png", "Invoice 1234 overdue!", NameSource::ai), nullopt},
      {shot("/s/a.png", "Google Chrome - Stripe payout", NameSource::fallback, "Google Chrome"),
       "Stripe payout"},
      {shot("/s/a.png", "Slack window", NameSource::ai, nullopt, "OK\nReservation sync failed"),
       "Reservation sync failed"},
      {shot("/s/a.png", "Screenshot", NameSource::ai), nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleMigration::cleanedTitle(c.record), c.expected)
        << c.record.path << " " << c.record.title.value_or("(none)");
  }
}

TEST(TitleMigration, RunsOnceAndKeepsTitlesChangedMeanwhile) {
  ScreenshotStore store(":memory:");
  std::int64_t dirty =
      store.insert(shot("/s/1.png", "Screenshot of the Stripe payout", NameSource::ai));
  std::int64_t clean = store.insert(shot("/s/2.png", "Invoice 1234 overdue", NameSource::ai));
  std::int64_t chrome = store.insert(
      shot("/s/3.png", "Google Chrome - Gmail inbox", NameSource::fallback, "Google Chrome"));
  // The same title from another source would be cleaned to "receipt", so only the source keeps
  // this one as it is.
  std::int64_t original =
      store.insert(shot("/s/4.png", "Screenshot of a receipt", NameSource::original));

  Date now = calendar::parseISO8601("2025-03-07T14:05:00Z").value();
  // The result counts the titles rewritten: the Stripe and Gmail records. The overdue invoice
  // needs no change and the original one is passed over.
  EXPECT_EQ(TitleMigration::runOnce(store, now), 2);
  EXPECT_EQ(store.record(dirty)->title, "Stripe payout");
  EXPECT_EQ(store.record(clean)->title, "Invoice 1234 overdue");
  EXPECT_EQ(store.record(chrome)->title, "Gmail inbox");
  EXPECT_EQ(store.record(original)->title, "Screenshot of a receipt");
  EXPECT_EQ(store.flag("titles_cleaned_v2"), "2025-03-07T14:05:00Z");
  // The full-text index follows the new title.
  SearchFilter filter;
  filter.text = "gmail";
  // Stops the test here if nothing was found, because the next line reads the first result.
  ASSERT_EQ(store.search(filter).size(), 1u);
  EXPECT_EQ(store.search(filter)[0].id, chrome);

  // Once done, never again, even when there is something to clean.
  store.setTitle(clean, std::string("Screenshot of invoice 99"));
  // Run a minute later, so that the unchanged flag below shows the second call did not write its
  // own time.
  EXPECT_EQ(TitleMigration::runOnce(store, now + 60), 0);
  EXPECT_EQ(store.record(clean)->title, "Screenshot of invoice 99");
  EXPECT_EQ(store.flag("titles_cleaned_v2"), "2025-03-07T14:05:00Z");
}

TEST(TitleMigration, LeavesATitleChangedAfterItWasRead) {
  ScreenshotStore store(":memory:");
  std::int64_t renamed = store.insert(shot("/s/1.png", "Screenshot of the payout", NameSource::ai));
  std::int64_t removed = store.insert(shot("/s/2.png", "Screenshot of an invoice", NameSource::ai));
  std::int64_t untouched =
      store.insert(shot("/s/3.png", "Screenshot of a receipt", NameSource::ai));
  // This snapshot still holds the old titles when the store changes below, which stands in for an
  // edit made while the migration is under way.
  std::vector<ScreenshotRecord> listed = store.allRecords();
  store.setTitle(renamed, std::string("My own title"));
  store.remove(removed);

  // Only the receipt is rewritten. The renamed record no longer has the title that was listed, and
  // the removed one must not come back.
  EXPECT_EQ(TitleMigration::run(store, listed), 1);
  EXPECT_EQ(store.record(renamed)->title, "My own title");
  EXPECT_EQ(store.record(removed), nullopt);
  EXPECT_EQ(store.record(untouched)->title, "receipt");

  // The store's compare-and-set: absent matches absent only.
  std::int64_t untitled = store.insert(shot("/s/4.png", nullopt, NameSource::ai));
  // The third argument is the title the record must still have. This record has none, so an empty
  // string does not match and nothing is written; the next call expects an absent title and
  // succeeds.
  EXPECT_FALSE(store.setTitle(untitled, std::string("x"), std::string("")));
  EXPECT_TRUE(store.setTitle(untitled, std::string("x"), nullopt));
  EXPECT_EQ(store.record(untitled)->title, "x");
}

}  // namespace
}  // namespace kelvo
