// The kind of a finished download, and the number and date of a bill, from its file name and
// the text the desktop program extracted from it (a PDF's text layer, the text recognised in
// an image). `DownloadClassifier` turns a PDF or a photo into an invoice or a receipt;
// `InvoiceFacts` pulls out the bill's number and the document's date.
//
// The text comes from outside (PDFs, OCR), so every search is bounded: only the first
// 1,048,576 bytes of a text are read, every regular-expression search runs under a time limit
// that grows with the searched text (a search that runs out of time finds nothing, so the file
// stays what its name says), and the amount search runs only when the text holds a currency
// sign or code at all. A name that is not valid UTF-8 is read through its repaired form.
//
// Pure functions of their arguments; the fixed lists and patterns are built once, thread-
// safely, so every function may run on any thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Files/DownloadFiles.h"
#include "Platform/Calendar.h"

namespace kelvo {

namespace DownloadClassifier {

// Texts longer than this are read only up to here, cut back to a code point boundary.
inline constexpr std::size_t maxTextBytes = 1'048'576;

// The kind of a download: the extension's kind, except that a PDF or an image whose name or
// text reads as a bill becomes an invoice or a receipt. An absent text counts as empty.
DownloadKind classify(std::string_view fileName, const std::optional<std::string>& text);

// Invoice, receipt or nothing, by the name's words first and else by the text: a text without
// an amount of money is never a bill.
std::optional<DownloadKind> finance(std::string_view fileName, std::string_view text);

}  // namespace DownloadClassifier

struct InvoiceFacts {
  // The invoice, receipt or order number as found, its letter case as in the source.
  std::optional<std::string> number;
  // Noon of the document's day in the time zone given to the extraction.
  std::optional<Date> date;

  bool operator==(const InvoiceFacts&) const = default;

  // The number (from the text's labelled numbers, else from the file name) and the date (from
  // the text alone). Either may be absent.
  static InvoiceFacts extract(std::string_view text, std::string_view fileName,
                              const calendar::TimeZone& timeZone);
  // The document's date: the first date on or after a line that names one ("Invoice date",
  // "Date paid" ...), else the earliest date written anywhere in the text.
  static std::optional<Date> dateIn(std::string_view text, const calendar::TimeZone& timeZone);
  // The earliest date written in the text, in any of the three forms read ("2024-03-05",
  // "March 5th, 2024", "5 March 2024"), or nothing. A day the calendar does not have in the
  // zone (30 February, a day skipped by a change of the zone's offset) is no date.
  static std::optional<Date> firstDate(std::string_view text, const calendar::TimeZone& timeZone);
};

}  // namespace kelvo
