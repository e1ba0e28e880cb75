#include "Files/DownloadClassifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "support/BuildPaths.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using DownloadClassifier::classify;
using DownloadClassifier::finance;

const calendar::TimeZone& downloadsZone() {
  static const calendar::TimeZone zone = calendar::TimeZone::utc();
  return zone;
}

calendar::TimeZone zoneNamed(const std::string& id) {
  auto zone = calendar::TimeZone::named(id);
  EXPECT_TRUE(zone) << id;
  return zone.value_or(calendar::TimeZone::utc());
}

// Noon of a day in UTC, for expected values.
Date utcNoon(int year, int month, int day) {
  return static_cast<Date>(calendar::daysFromCivil(year, month, day) * 86400 + 12 * 3600);
}

TEST(DownloadClassifierTest, KindFromNameAndText) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    DownloadKind kind;
  };
  const Case cases[] = {
      {"Receipt-2024.pdf", "Invoice number 5, bill to, amount due $45.00", DownloadKind::receipt},
      {"Rechnung_0815.pdf", std::nullopt, DownloadKind::invoice},
      {"Invoices-March.pdf", std::nullopt, DownloadKind::document},
      {"inv-0042.pdf", "", DownloadKind::invoice},
      {"invoice_receipt.pdf", "", DownloadKind::receipt},  // a receipt word outranks
      {"statement.docx", "Invoice\nBill to\nAmount due $12.00", DownloadKind::document},
      {"scan.jpg", "Amount paid $45.00\nPayment method Visa", DownloadKind::receipt},
      {"a.pdf", "Invoice\nBill to\nTotal paid $12.00", DownloadKind::invoice},
      {"a.pdf", "Invoice\nBill to\nTotal paid $12.00\nThanks for your order",
       DownloadKind::receipt},
      {"a.pdf", "Invoice template", DownloadKind::document},
      {"a.pdf", "Invoice $5", DownloadKind::document},
      {"a.pdf", "Invoice $45", DownloadKind::invoice},
      {"a.pdf", "Invoice total 12,50 EUR", DownloadKind::invoice},
      {"a.pdf", "Receipt\n12.00 usd", DownloadKind::receipt},
      {"a.pdf", "Amount due $10.00 pay by Friday", DownloadKind::invoice},
      {"a.pdf", "You paid $10.00 with your card", DownloadKind::document},
      {"a.pdf", "Bill to: us. Total $10", DownloadKind::document},
      {"photo.HEIC", "Receipt total ₹1,200", DownloadKind::receipt},
      {"a.PDF", "Invoice £99.99", DownloadKind::invoice},
      {"song.mp3", "Invoice $45.00", DownloadKind::audio},
      {"notes.txt", "Invoice $45.00", DownloadKind::document},
      {"README", "Invoice $45.00", DownloadKind::other},
      {"a.pdf", std::nullopt, DownloadKind::document},
      {"photo.png", std::nullopt, DownloadKind::image},
      {"", std::nullopt, DownloadKind::other},
      {"...", "Invoice $45.00", DownloadKind::other},
      {"Rechnung\xFF.pdf", std::nullopt, DownloadKind::invoice},  // not UTF-8, read repaired
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify(c.name, c.text), c.kind) << c.name << " / " << c.text.value_or("(none)");
  }
  EXPECT_EQ(finance("x.pdf", ""), std::nullopt);
  EXPECT_EQ(finance("facture.docx", ""), DownloadKind::invoice);
}

// The prefilter must let through every text the amount pattern can match: its codes are
// matched without regard to case, and case folding reads "ſ" as "s".
TEST(DownloadClassifierTest, PrefilterKeepsCaseFoldedCodes) {
  EXPECT_EQ(finance("a.pdf", "Invoice total 12.00 U\u017FD"), DownloadKind::invoice);
  EXPECT_EQ(finance("a.pdf", "Invoice total 12.00 CHF"), DownloadKind::invoice);
  EXPECT_EQ(finance("a.pdf", "Invoice total 12.00 XYZ"), std::nullopt);
  EXPECT_EQ(finance("a.pdf", "Invoice total ¥ 1 000"), DownloadKind::invoice);
}

// Text from PDFs and OCR may hold long runs of digits and separators, on which the amount
// pattern backtracks: the search is cut off by its step limit and counts as no match.
TEST(DownloadClassifierTest, LongDigitRunsStayDocuments) {
  // 1 MiB, the most that is read; it begins with a code, so the prefilter lets it through,
  // and only the run's first digit is tried as a start.
  std::string run = "usd ";
  while (run.size() < DownloadClassifier::maxTextBytes) run += "1, 2 3,4 ";
  run.resize(DownloadClassifier::maxTextBytes);
  EXPECT_EQ(classify("scan.pdf", run), DownloadKind::document);
  EXPECT_EQ(InvoiceFacts::extract(run, "scan.pdf", downloadsZone()), InvoiceFacts{});

  // An amount after a long run of digits is still found, in time linear in the run.
  std::string late = "invoice\n";
  while (late.size() < DownloadClassifier::maxTextBytes - 100) late += "1,";
  late += "\ntotal 12.00 usd";
  EXPECT_EQ(classify("scan.pdf", late), DownloadKind::invoice);
  late.replace(late.size() - 5, 1, "x");  // "total 12.x0 usd" is no amount
  EXPECT_EQ(classify("scan.pdf", late), DownloadKind::document);
}

TEST(DownloadClassifierTest, OnlyTheFirstMebibyteIsRead) {
  std::string text(DownloadClassifier::maxTextBytes - 1, 'x');
  text += "€";  // its first byte is the last one read: the cut goes back before it
  text += " Invoice $45.00";
  EXPECT_EQ(classify("a.pdf", text), DownloadKind::document);
  EXPECT_EQ(InvoiceFacts::extract(text, "a.pdf", downloadsZone()), InvoiceFacts{});
  EXPECT_EQ(classify("a.pdf", "Invoice $45.00 " + text), DownloadKind::invoice);

  std::string dated(DownloadClassifier::maxTextBytes - 5, ' ');
  dated += "2024-05-01";
  EXPECT_EQ(InvoiceFacts::firstDate(dated, downloadsZone()), std::nullopt);
  EXPECT_EQ(InvoiceFacts::firstDate(dated.substr(10), downloadsZone()), utcNoon(2024, 5, 1));
}

// A label followed by a long blank run and then something that cannot start a number made
// the labelled-number search run out of time, losing every number after it; layout spacing
// in a PDF's text layer easily makes such runs. 2,000 blanks were enough.
TEST(DownloadClassifierTest, LongBlankRunsAfterALabelLoseNoNumber) {
  std::string text = "Invoice";
  text.append(2'000, ' ');
  text += "|\nInvoice No. 12345";
  EXPECT_EQ(InvoiceFacts::extract(text, "doc.pdf", downloadsZone()).number, "12345");
  text = "Order\n\n";
  text.append(200'000, '\t');
  text += "#: A-1234";
  EXPECT_EQ(InvoiceFacts::extract(text, "doc.pdf", downloadsZone()).number, "A-1234");
}

// The amount search tries only the starts where a match can begin; on any text it must agree
// with a search of the whole text by the same pattern.
TEST(DownloadClassifierTest, AmountSearchAgreesWithAWholeTextSearch) {
  static const Regex money(
      "(?:[$€£¥₹]\\s?\\d[\\d,. ]*\\d)|"
      "(?:\\d[\\d,. ]*[.,]\\d{2}\\s?(?:usd|eur|gbp|cad|aud|chf|jpy|mxn|brl|inr))",
      Regex::Options{.caseInsensitive = true});
  const std::vector<std::string> pieces = {
      "1",   "2",   "0",  ",",  ".", " ",      "$",      "€",  "¥",  "usd", "U\u017FD",
      "eur", "Chf", "\n", "\t", "x", "\u0663", "\u00A0", "12", ".5", "inr", "\xFF"};
  std::mt19937 random(38);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 14);
  int matched = 0;
  for (int i = 0; i < 4'000; ++i) {
    std::string text = "invoice ";
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    const bool expected = money.find(text::lowercased(text)).match.has_value();
    matched += expected;
    EXPECT_EQ(finance("a.pdf", text).has_value(), expected) << text;
  }
  EXPECT_GT(matched, 200);
}

TEST(DownloadClassifierTest, Numbers) {
  struct Case {
    const char* text;
    const char* fileName;
    std::optional<std::string> number;
  };
  const Case cases[] = {
      {"Invoice No. INV-2024-0042", "a.pdf", "INV-2024-0042"},
      {"Invoice date: 2024\nInvoice # A-77", "a.pdf", "A-77"},
      {"Invoice date: 2024", "a.pdf", std::nullopt},
      {"", "Rechnung_RE1234.pdf", "RE1234"},
      {"Invoice: 2024", "a.pdf", std::nullopt},
      {"Receipt 2024-05-01", "a.pdf", std::nullopt},
      {"Receipt 2024/5/1", "a.pdf", std::nullopt},
      {"Receipt 1989", "a.pdf", "1989"},
      {"Order number: 12345-AB", "a.pdf", "12345-AB"},
      {"order #:  9876", "a.pdf", "9876"},
      {"Bill nr. 55", "a.pdf", std::nullopt},      // fewer than three characters
      {"Billing 1234567", "a.pdf", std::nullopt},  // "Billing" is no label
      {"invoice id ab-12", "a.pdf", "ab-12"},
      {"", "invoice-no-7731.pdf", "7731"},
      {"", "Order_ABC.pdf", std::nullopt},
      {"", "receipt.pdf", std::nullopt},
      {"Invoice total", "INV 0815.pdf", "0815"},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvoiceFacts::extract(c.text, c.fileName, downloadsZone()).number, c.number)
        << c.text << " / " << c.fileName;
  }
}

TEST(DownloadClassifierTest, DatesByLabelAndPosition) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  };
  const Case cases[] = {
      {"Date of issue:\nMarch 3rd, 2024", utcNoon(2024, 3, 3)},
      {"Receipt\n\n\nDate paid\r\n\r\n5 Sept 2024\n2024-01-01", utcNoon(2024, 9, 5)},
      {"2024-01-01\nInvoice date 2024-02-02", utcNoon(2024, 2, 2)},
      {"2024-01-01\nIssued: soon\nnothing here", utcNoon(2024, 1, 1)},
      {"2024-02-30", std::nullopt},
      {"2024-13-01 then 2024-03-01", std::nullopt},
      {"2024-13-01 then March 1, 2024", utcNoon(2024, 3, 1)},
      {"Order 12, 2024 ... March 3, 2024", std::nullopt},
      {"5 Sept 2024 and later 2024-06-01", utcNoon(2024, 9, 5)},
      {"Jan. 7, 2025", utcNoon(2025, 1, 7)},
      {"7th dec. 2025", utcNoon(2025, 12, 7)},
      {"1989-05-05", std::nullopt},
      {"2101-01-01", std::nullopt},
      {"May 0, 2024", std::nullopt},
      {"\u0662\u0660\u0662\u0664-01-01", std::nullopt},  // Arabic-Indic digits read as 0
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvoiceFacts::dateIn(c.text, downloadsZone()), c.date) << c.text;
  }
  EXPECT_EQ(InvoiceFacts::extract("Date paid:\n2024-05-06", "x", downloadsZone()).date,
            utcNoon(2024, 5, 6));
}

// Noon of a day in a zone agrees with Python's zoneinfo, in all three written forms, on days
// around offset changes; a day the zone skipped and days the calendar lacks give no date.
TEST(DownloadClassifierTest, NoonAgreesWithZoneinfo) {
  struct Day {
    const char* zone;
    int year, month, day;
  };
  const Day days[] = {
      {"UTC", 2024, 2, 29},
      {"UTC", 2023, 2, 29},
      {"UTC", 2024, 2, 30},
      {"UTC", 2024, 13, 1},
      {"UTC", 1990, 1, 1},
      {"UTC", 2100, 12, 31},
      {"UTC", 2024, 4, 31},
      {"Europe/Berlin", 2024, 3, 31},
      {"Europe/Berlin", 2024, 10, 27},
      {"Europe/Berlin", 2023, 3, 26},
      {"Europe/Berlin", 2023, 10, 29},
      {"Europe/Berlin", 2024, 2, 29},
      {"Asia/Kathmandu", 2024, 5, 1},
      {"Asia/Kathmandu", 1990, 1, 1},
      {"Pacific/Kiritimati", 1994, 12, 30},
      {"Pacific/Kiritimati", 1994, 12, 31},
      {"Pacific/Kiritimati", 1995, 1, 1},
      {"Pacific/Kiritimati", 2024, 2, 29},
      {"America/St_Johns", 2024, 3, 10},
      {"America/St_Johns", 2024, 11, 3},
      {"America/St_Johns", 2024, 7, 1},
      {"America/St_Johns", 2023, 2, 29},
  };
  std::string input;
  for (const Day& d : days) {
    input += std::string(d.zone) + " " + std::to_string(d.year) + " " + std::to_string(d.month) +
             " " + std::to_string(d.day) + "\n";
  }
  test::RunOptions options;
  options.input = input;
  const test::RunResult oracle = test::run(
      {"/usr/bin/python3", std::string(KELVO_SOURCE_DIR) + "/tests/Files/data/noon_oracle.py"},
      options);
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  std::istringstream answers(oracle.out);
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  std::size_t skipped = 0;
  for (const Day& d : days) {
    std::string answer;
    ASSERT_TRUE(answers >> answer);
    std::optional<Date> expected;
    if (answer != "none")
      expected = static_cast<Date>(std::stoll(answer));
    else
      ++skipped;
    const calendar::TimeZone zone = zoneNamed(d.zone);
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", d.year, d.month, d.day);
    std::vector<std::string> forms = {iso};
    if (d.month >= 1 && d.month <= 12) {
      const std::string month = kMonths[d.month - 1];
      forms.push_back(month + " " + std::to_string(d.day) + ", " + std::to_string(d.year));
      forms.push_back(std::to_string(d.day) + " " + month.substr(0, 3) + " " +
                      std::to_string(d.year));
    }
    for (const std::string& form : forms) {
      EXPECT_EQ(InvoiceFacts::firstDate(form, zone), expected) << d.zone << " " << form;
    }
  }
  // 2023-02-29 twice, 2024-02-30, 2024-04-31, month 13 and Kiritimati's lost day.
  EXPECT_EQ(skipped, 6u);
}

}  // namespace
}  // namespace kelvo
