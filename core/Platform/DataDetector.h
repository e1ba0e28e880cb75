// Finding links, e-mail addresses, phone numbers and postal addresses in free text.
//
// `DataDetector` is the narrow door: a function from a text to its findings in text order,
// none overlapping another. Tests of features pass their own function; the real one
// (`systemDataDetector`) combines:
// - phone numbers through libphonenumber's matcher, for the region the caller gives (numbers
//   written without a country code are read as that region's), at the VALID leniency: the
//   number must be a valid number of its region, which keeps order numbers and codes out;
// - links and e-mail addresses by our own scanner over the URL parser: addresses with a
//   scheme and "//" (http, https, ftp and others), "www." addresses, "mailto:" addresses,
//   bare e-mail addresses (reported as "mailto:" links, as platform detectors do) and bare
//   host names ("example.com", reported as "http:" links) whose top-level domain is in the
//   scanner's list of real ones; a name that reads as a file's ("README.md") is left alone;
// - postal addresses by a small US-style rule: a house number, one to five street-name
//   words, a street suffix ("Street", "Ave", …), an optional direction ("NW"), an optional
//   unit and an optional "City, ST 12345".
//
// Ranges are UTF-8 byte offsets into the given text. Safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct DetectedData {
  enum class Type { link, phoneNumber, address };
  Type type = Type::link;
  std::size_t begin = 0;  // byte offsets, half open
  std::size_t end = 0;
  std::string url;  // for links: the address ("mailto:" and the address for an e-mail)
  bool operator==(const DetectedData&) const = default;
};

using DataDetector = std::function<std::vector<DetectedData>(std::string_view text)>;

// The real detector; `region` is a two-letter region code for numbers without a country
// code ("US" when empty or unknown).
DataDetector systemDataDetector(std::string region);

namespace dataDetection {
// The separate scanners of the real detector, each in text order (for tests and fuzzing).
std::vector<DetectedData> links(std::string_view text);
// How strictly a phone number is checked: `valid` (the real detector's) wants a valid
// number of its region, which keeps order numbers and codes out but also refuses the 555
// numbers of examples and fiction; `possible` wants only a plausible length for the region,
// for a text the user has already singled out.
enum class PhoneLeniency { possible, valid };
std::vector<DetectedData> phoneNumbers(std::string_view text, const std::string& region,
                                       PhoneLeniency leniency = PhoneLeniency::valid);
std::vector<DetectedData> addresses(std::string_view text);
}  // namespace dataDetection

}  // namespace kelvo
