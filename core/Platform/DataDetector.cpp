#include "Platform/DataDetector.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <climits>
#include <set>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace dataDetection {

namespace {

// Longer texts are scanned only up to this many bytes; findings past it are not reported.
constexpr std::size_t kMaxScanBytes = 1 << 20;

std::int32_t timeLimit(std::string_view text) {
  return Regex::timeLimitFor(text.size(), 400);
}

const Regex& linkCandidate() {
  static const Regex pattern("(?i)\\b(?:[a-z][a-z0-9+.-]{1,15}://|www\\.|mailto:)[^\\s<>\"]+");
  return pattern;
}

const Regex& emailCandidate() {
  static const Regex pattern(
      "(?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?"
      "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?)*\\.[A-Za-z]{2,24}\\b");
  return pattern;
}

const Regex& addressPattern() {
  static const Regex pattern(
      "\\b\\d{1,6}(?:[ \\t]+[A-Z0-9][A-Za-z0-9.'-]*){1,5}?[ \\t]+"
      "(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Drive|Dr|Lane|Ln|Court|Ct|Way|Place|Pl|"
      "Terrace|Ter|Parkway|Pkwy|Circle|Cir|Highway|Hwy|Square|Sq|Loop|Plaza|Alley|Row)\\b\\.?"
      "(?:,?[ \\t]+(?:Apt|Suite|Ste|Unit|#)\\.?[ \\t]*[A-Za-z0-9-]+)?"
      "(?:[ \\t]*(?:,[ \\t]*|\\n[ \\t]*)[A-Z][A-Za-z.'-]*(?:[ \\t]+[A-Z][A-Za-z.'-]*){0,3},[ \\t]*"
      "[A-Z]{2}[ \\t]+\\d{5}(?:-\\d{4})?\\b)?");
  return pattern;
}

// Trailing punctuation belongs to the sentence, not the link; a closing bracket stays when
// the link opened one.
std::size_t trimLinkEnd(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    const char c = text[end - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' ||
        c == '*') {
      --end;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      const auto inside = text.substr(begin, end - begin);
      if (std::count(inside.begin(), inside.end(), open) <
          std::count(inside.begin(), inside.end(), c)) {
        --end;
        continue;
      }
    }
    break;
  }
  return end;
}

bool overlaps(const DetectedData& a, const DetectedData& b) {
  return a.begin < b.end && b.begin < a.end;
}

}  // namespace

std::vector<DetectedData> links(std::string_view input) {
  const std::string_view text = input.substr(0, std::min(input.size(), kMaxScanBytes));
  std::vector<DetectedData> out;
  const RegexText prepared(text);
  for (const auto& m : linkCandidate().findAll(prepared, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    const std::size_t end = trimLinkEnd(text, r.begin, r.end);
    std::string candidate(text.substr(r.begin, end - r.begin));
    std::string address = candidate;
    if (text::lowercased(candidate.substr(0, 4)) == "www.") address = "http://" + candidate;
    const auto parsed = url::parse(address);
    if (!parsed || !parsed->scheme) continue;
    const std::string scheme = text::lowercased(*parsed->scheme);
    if (scheme == "mailto") {
      if (parsed->path.find('@') == std::string::npos) continue;
    } else if (!parsed->host || parsed->host->empty()) {
      continue;
    }
    out.push_back({DetectedData::Type::link, r.begin, end, address});
  }
  for (const auto& m : emailCandidate().findAll(prepared, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    DetectedData found{DetectedData::Type::link, r.begin, r.end,
                       "mailto:" + std::string(text.substr(r.begin, r.end - r.begin))};
    const bool inside = std::any_of(out.begin(), out.end(),
                                    [&](const DetectedData& d) { return overlaps(d, found); });
    if (!inside) out.push_back(std::move(found));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DetectedData& a, const DetectedData& b) { return a.begin < b.begin; });
  return out;
}

std::vector<DetectedData> phoneNumbers(std::string_view input, const std::string& region) {
  using i18n::phonenumbers::PhoneNumberMatch;
  using i18n::phonenumbers::PhoneNumberMatcher;
  using i18n::phonenumbers::PhoneNumberUtil;
  const std::string text = text::repairUTF8(input.substr(0, std::min(input.size(), kMaxScanBytes)));
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  static const std::set<std::string> regions = [&util] {
    std::set<std::string> all;
    util.GetSupportedRegions(&all);
    return all;
  }();
  const std::string code = regions.count(region) ? region : "US";
  // The matcher gives up after this many candidates that fail, so a text full of digit runs
  // costs a bounded amount of work.
  PhoneNumberMatcher matcher(util, text, code, PhoneNumberMatcher::VALID, 1000);
  std::vector<DetectedData> out;
  PhoneNumberMatch match;
  while (matcher.HasNext()) {
    if (!matcher.Next(&match)) break;
    if (match.start() < 0 || match.length() <= 0) continue;
    const auto begin = static_cast<std::size_t>(match.start());
    const auto end = begin + static_cast<std::size_t>(match.length());
    // Offsets refer to the repaired text; they are reported only where both texts agree.
    if (end > input.size() || text.compare(0, end, input.data(), end) != 0) continue;
    out.push_back({DetectedData::Type::phoneNumber, begin, end, {}});
  }
  return out;
}

std::vector<DetectedData> addresses(std::string_view input) {
  const std::string_view text = input.substr(0, std::min(input.size(), kMaxScanBytes));
  std::vector<DetectedData> out;
  for (const auto& m : addressPattern().findAll(text, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    out.push_back({DetectedData::Type::address, r.begin, r.end, {}});
  }
  return out;
}

}  // namespace dataDetection

DataDetector systemDataDetector(std::string region) {
  return [region = std::move(region)](std::string_view text) {
    // Links first: a number inside an address of a web page or a street is not a phone.
    std::vector<DetectedData> all = dataDetection::links(text);
    for (auto& found : dataDetection::addresses(text)) all.push_back(std::move(found));
    for (auto& found : dataDetection::phoneNumbers(text, region)) all.push_back(std::move(found));
    std::vector<DetectedData> kept;
    for (auto& found : all) {
      const bool clash = std::any_of(kept.begin(), kept.end(), [&](const DetectedData& k) {
        return found.begin < k.end && k.begin < found.end;
      });
      if (!clash) kept.push_back(std::move(found));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DetectedData& a, const DetectedData& b) {
      return a.begin < b.begin;
    });
    return kept;
  };
}

}  // namespace kelvo
