// Classifies arbitrary bytes as the extracted text of a download and pulls invoice facts out
// of them. The first line is the file name, the rest the text; the first byte chooses the
// time zone. The amount search agrees with a whole-text search; a kind is the name's own unless the
// name is a PDF or an image; a number is 3 to 24 characters with a numeric one among them; a date
// is noon in the zone.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Files/DownloadClassifier.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const calendar::TimeZone zones[] = {calendar::TimeZone::utc(),
                                             *calendar::TimeZone::named("Europe/Berlin"),
                                             *calendar::TimeZone::named("Pacific/Kiritimati"),
                                             *calendar::TimeZone::named("Asia/Kathmandu")};
  const calendar::TimeZone& zone = zones[input.empty() ? 0 : data[0] % 4];

  const std::size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const DownloadKind base = DownloadFiles::baseKind(name);
  const DownloadKind kind = DownloadClassifier::classify(name, std::string(text));
  if (kind != base && kind != DownloadKind::invoice && kind != DownloadKind::receipt) std::abort();
  if (kind != base && base != DownloadKind::image && base != DownloadKind::document) std::abort();
  const auto finance = DownloadClassifier::finance(name, text);
  if (finance && *finance != DownloadKind::invoice && *finance != DownloadKind::receipt) {
    std::abort();
  }

  // The amount search tries only some starts; where a whole-text search of the same pattern
  // ends in time, the two agree ("invoice" alone makes a bill of any text with an amount).
  static const Regex money(
      "(?:[$€£¥₹]\\s?\\d[\\d,. ]*\\d)|"
      "(?:\\d[\\d,. ]*[.,]\\d{2}\\s?(?:usd|eur|gbp|cad|aud|chf|jpy|mxn|brl|inr))",
      Regex::Options{.caseInsensitive = true});
  const std::string bill = "invoice " + std::string(text);
  const Regex::FindResult whole = money.find(text::lowercased(bill), 1'000'000);
  if (!whole.timedOut &&
      whole.match.has_value() != DownloadClassifier::finance("a.pdf", bill).has_value()) {
    std::abort();
  }

  const InvoiceFacts facts = InvoiceFacts::extract(text, name, zone);
  if (facts.number) {
    const std::size_t length = text::graphemeCount(*facts.number);
    if (length < 3 || length > 24 || !text::any(*facts.number, text::hasNumericValue)) {
      std::abort();
    }
  }
  if (facts.date) {
    const auto fields = calendar::components(*facts.date, zone);
    if (!fields || fields->hour != 12 || fields->minute != 0 || fields->year < 1990 ||
        fields->year > 2100) {
      std::abort();
    }
  }
  if (facts.date != InvoiceFacts::dateIn(text, zone)) std::abort();
  return 0;
}
