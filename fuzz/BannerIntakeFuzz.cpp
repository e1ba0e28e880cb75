// Reads arbitrary bytes as a banner: lines of "key:value" fill a reading (texts in order), and
// the rest goes through parsing, the stacking identifier, the decision and the redaction.
// Nothing may crash, and a parsed banner always has a title or a body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Notifications/NotificationIntake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  kelvo::BannerReading reading;
  reading.subrole = "AXNotificationCenterBanner";
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    if (line.starts_with("d:")) {
      reading.description = std::string(line.substr(2));
    } else if (line.starts_with("s:")) {
      reading.stackingID = std::string(line.substr(2));
    } else if (line.starts_with("r:")) {
      reading.subrole = std::string(line.substr(2));
    } else {
      reading.texts.emplace_back(line);
    }
    start = end + 1;
  }
  (void)kelvo::BannerParser::bundleID(std::string(input));
  (void)kelvo::NotificationPrivacy::redact(input);
  auto parts = kelvo::BannerParser::parse(reading);
  if (!parts) return 0;
  if (parts->title.empty() && parts->body.empty()) std::abort();
  for (auto handling : kelvo::allSecretHandlings()) {
    auto decision = kelvo::NotificationIntake::decide(*parts, "App", parts->bundleID, false,
                                                      std::nullopt, handling, 0, {});
    (void)decision;
  }
  if (kelvo::NotificationIntake::fingerprint(*parts, "App").size() != 24) std::abort();
  return 0;
}
