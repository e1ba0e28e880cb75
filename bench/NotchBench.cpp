// Notch surfaces: the digest of a full log (400 items) with 20 VIP names (goal: under 5 ms),
// also with the filter built per call, which compiles its 20 patterns each time; the intake
// decision on a banner with a 4 KB body (goal: under 1 ms); fitting a 10 KB text to the HUD.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "HUDText.h"
#include "Notifications/NotificationDigest.h"
#include "Notifications/NotificationIntake.h"

namespace {

kelvo::NotificationLog fullLog() {
  kelvo::NotificationLog log;
  const char* apps[] = {"Mail", "Chat", "Calendar", "Notes", "Shop"};
  for (int i = 0; i < 400; ++i) {
    kelvo::NotificationItem item;
    // The index is split over the last two bytes, high byte first: item 300 gets 1 and 44. One
    // byte alone would repeat after 256 items and give the log duplicate ids.
    item.id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
    item.id.bytes[15] = static_cast<std::uint8_t>(i);
    item.appName = apps[i % 5];
    // Only even items carry a bundle ID, so 40 of the 80 Calendar items have the one the
    // benchmarks' filter lists.
    if (i % 2 == 0) item.bundleID = std::string("com.example.") + apps[i % 5];
    item.title = "Message from person " + std::to_string(i % 37) + " about the ops review";
    if (i % 3 == 0) item.subtitle = "Team Café " + std::to_string(i % 11);
    item.body = "Let us meet tomorrow to go over the plan and the numbers for the quarter.";
    item.receivedAt = 1'000'000.0 + i * 60;
    // Every 17th item, 24 in all, is snoozed until 1,027,600, an hour past the 1,024,000 at which
    // the digests are taken, so it is still snoozed then.
    if (i % 17 == 0) item.snoozedUntil = 1'000'000.0 + 400 * 60 + 3600;
    log.add(item);
  }
  return log;
}

std::vector<std::string> vipNames() {
  std::vector<std::string> names;
  // These run from "person 100" to "person 157", while the titles stop at "person 36", so no title
  // contains one of them.
  for (int i = 0; i < 20; ++i) names.push_back("person " + std::to_string(i * 3 + 100));
  names[5] = "strasse";
  // Differs from the "Café" in every third item's subtitle only by case and accent.
  names[6] = "cafe";
  return names;
}

void BM_NotificationDigest400Items20Names(benchmark::State& state) {
  const auto log = fullLog();
  // Built before the loop, so the timing covers the digest alone.
  const kelvo::VIPFilter vip({"com.example.Calendar"}, vipNames());
  for (auto _ : state) {
    auto digest = log.digest(1'000'000.0 + 400 * 60, &vip);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_NotificationDigest400Items20Names)->Unit(benchmark::kMillisecond);

void BM_NotificationDigestFilterBuiltPerCall(benchmark::State& state) {
  const auto log = fullLog();
  const auto names = vipNames();
  for (auto _ : state) {
    // Built inside the loop so that its construction and destruction are timed; the names are
    // prepared outside.
    const kelvo::VIPFilter vip({"com.example.Calendar"}, names);
    auto digest = log.digest(1'000'000.0 + 400 * 60, &vip);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_NotificationDigestFilterBuiltPerCall)->Unit(benchmark::kMillisecond);

void BM_IntakeDecide4KBody(benchmark::State& state) {
  std::string body;
  while (body.size() < 4096) body += "Your order 2024 ships soon; call +1 415 555 0100 or reply. ";
  // The loop stops at 70 copies of 59 bytes, 4,130 in all; the text is ASCII, so the cut cannot
  // split a character.
  body.resize(4096);
  const kelvo::BannerParts parts{std::nullopt, std::nullopt, "Order update", "Shop", body};
  for (auto _ : state) {
    auto decision =
        kelvo::NotificationIntake::decide(parts, "Shop", "com.shop", false, std::nullopt,
                                          kelvo::SecretHandling::redact, 1'000'000, {});
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_IntakeDecide4KBody)->Unit(benchmark::kMicrosecond);

void BM_HUDTextFit10K(benchmark::State& state) {
  std::string text;
  // The limit counts bytes, and whole phrases are appended, so no multi-byte character or joined
  // emoji is cut.
  while (text.size() < 10240)
    text += "Desk\u2019s AirPods Pro  connected\n\tCafé 👩‍👩‍👧 ";
  for (auto _ : state) {
    auto fitted = kelvo::HUDText::fit(text);
    benchmark::DoNotOptimize(fitted);
  }
}
BENCHMARK(BM_HUDTextFit10K)->Unit(benchmark::kMicrosecond);

}  // namespace
