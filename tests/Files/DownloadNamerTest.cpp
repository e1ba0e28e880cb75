/*
 * Checks the functions that build file names: one strips the marks of duplicates, and the others
 * put a date in front of a finance label, a suggested text or the original name. Underscores join
 * the parts and hyphens join the words within a part. The results carry no extension.
 */
#include "Files/DownloadNamer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo {
namespace {

using std::nullopt;

// Shared by the calls below, except the one that passes Kiritimati to show that the zone decides
// the day.
const calendar::TimeZone utcDownloadNamer = calendar::TimeZone::utc();
// 2024-05-01 10:00:00 UTC.
constexpr Date may1 = 1714557600;

// One marker is removed from the end, not one after another: "photo (1) (2)" keeps "(1)". "copy"
// with a number after it counts as a single marker, so "report copy (2)" loses both. A four-digit
// number is no marker.
TEST(DownloadNamer, StripsDuplicateMarkers) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"report (2)", "report"},
      {"report copy", "report"},
      {"report copy (2)", "report"},
      {"report-copy", "report"},
      {"report -copy", "report"},
      {"Report Copy 3", "Report"},
      {"Report copy (2)", "Report"},
      {"report (2) copy", "report (2)"},
      {"photo (1) (2)", "photo (1)"},
      {"report - copy", "report -"},  // " copy" goes before the hyphen form can match
      {"scan (1234)", "scan (1234)"},
      {"copy", "copy"},
      {"(1)", "(1)"},  // nothing would remain
      {" invoice ", "invoice"},
      {"\t(1) ", "\t(1) "},  // nothing would remain: the input comes back untrimmed
      {"", ""},
      {"notes\n(2)", "notes"},         // \s takes a line break before the number
      {"notes (2)\n", "notes (2)\n"},  // the end is the very end, not before a final line break
      {"Report COPY", "Report"},
      {"draft copy 1234", "draft copy 1234"},
      {"a\xff (2)", "a\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadNamer::stripDuplicateMarkers(c.name), c.expected) << c.name;
  }
}

TEST(DownloadNamer, Names) {
  using DownloadNamer::financeName;
  // The number's leading "INV" repeats the kind and is dropped, which leaves "invoice-2024-0042"
  // and not "invoice-inv-2024-0042".
  EXPECT_EQ(financeName(DownloadKind::invoice, "INV-2024-0042", "example", may1, utcDownloadNamer),
            "2024-05-01_example_invoice-2024-0042");
  EXPECT_EQ(financeName(DownloadKind::invoice, "INV-2024-0042", nullopt, may1, utcDownloadNamer),
            "2024-05-01_invoice-2024-0042");
  EXPECT_EQ(financeName(DownloadKind::invoice, nullopt, "example", may1, utcDownloadNamer),
            "2024-05-01_example_invoice");
  // Nothing usable is left of "###", so the result is the same as with no number.
  EXPECT_EQ(financeName(DownloadKind::invoice, "###", "example", may1, utcDownloadNamer),
            "2024-05-01_example_invoice");
  EXPECT_EQ(
      financeName(DownloadKind::receipt, "Receipt 1234-5678", nullopt, may1, utcDownloadNamer),
      "2024-05-01_receipt-1234-5678");
  EXPECT_EQ(financeName(DownloadKind::invoice, "INVOICE-77", nullopt, may1, utcDownloadNamer),
            "2024-05-01_invoice-77");
  // "INV" does not repeat the kind of a receipt, so it stays, in lower case.
  EXPECT_EQ(financeName(DownloadKind::receipt, "INV-77", nullopt, may1, utcDownloadNamer),
            "2024-05-01_receipt-inv-77");
  // The date is written in the zone given: 10:00 UTC is already 2 May in Kiritimati.
  EXPECT_EQ(financeName(DownloadKind::receipt, "1", nullopt, may1,
                        *calendar::TimeZone::named("Pacific/Kiritimati")),
            "2024-05-02_receipt-1");

  using DownloadNamer::suggestedName;
  // A vendor at the start of the text is not written twice.
  EXPECT_EQ(suggestedName("Example - Your order", "Example", may1, utcDownloadNamer),
            "2024-05-01_example_your-order");
  EXPECT_EQ(suggestedName("Your order", nullopt, may1, utcDownloadNamer), "2024-05-01_your-order");
  EXPECT_EQ(suggestedName("!!! ---", "Example", may1, utcDownloadNamer), nullopt);
  // Here the text is nothing but the vendor, so it stays, and the name appears twice.
  EXPECT_EQ(suggestedName("Example", "Example", may1, utcDownloadNamer),
            "2024-05-01_example_example");

  using DownloadNamer::tidyName;
  struct Case {
    std::string original;
    std::string expected;
  };
  // A leading date stays in place of the one passed in, but only when written in full: "2024-4-30"
  // gets a new date before it. Only the last extension is dropped, so "archive.tar.gz" keeps
  // "tar". A name with no letters or digits comes back without a date.
  const Case cases[] = {
      {"2024-04-30 report copy.pdf", "2024-04-30-report"},
      {"Document (1).pdf", "2024-05-01_document"},
      {"!!!.pdf", "!!!"},
      {"invoice_3f9a (2).pdf", "2024-05-01_invoice-3f9a"},
      {"", ""},
      {".env", "2024-05-01_env"},  // a leading dot is no extension
      {"...", "..."},
      {"archive.tar.gz", "2024-05-01_archive-tar"},
      {"Café Menü.PDF", "2024-05-01_cafe-menu"},
      {"2024-4-30 notes.txt", "2024-05-01_2024-4-30-notes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tidyName(c.original, may1, utcDownloadNamer), c.expected) << c.original;
  }
}

}  // namespace
}  // namespace kelvo
