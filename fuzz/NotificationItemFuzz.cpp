// Reads arbitrary bytes as a stored notification item; whatever reads must write out and read
// back as an equal value (dates within a rounding step).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Notifications/NotificationLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto item = kelvo::notificationItemFromJSON(text);
  if (!item) return 0;
  (void)item->preview();
  (void)item->groupKey();
  auto again = kelvo::notificationItemFromJSON(kelvo::toJSON(*item));
  if (!again) std::abort();
  // Dates pass through seconds since 2001, which may move them by a rounding step.
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a)); };
  if (!close(again->receivedAt, item->receivedAt)) std::abort();
  if (again->snoozedUntil.has_value() != item->snoozedUntil.has_value()) std::abort();
  if (item->snoozedUntil && !close(*again->snoozedUntil, *item->snoozedUntil)) std::abort();
  again->receivedAt = item->receivedAt;
  again->snoozedUntil = item->snoozedUntil;
  if (!(*again == *item)) std::abort();
  return 0;
}
