// Calendar and audio decisions: the free-slot search with a one-minute step over 60 days in
// 5 zones against 2,000 busy intervals (goal: under 250 ms), building the city table of the
// zone suggester (goal: under 50 ms), zone suggestions for 100 clients, and one audio policy
// decision.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Agenda/FreeSlots.h"
#include "Agenda/TimeZones.h"
#include "Audio/AudioPolicy.h"
#include "Platform/CalendarMath.h"

namespace {

using kelvo::calendar::DateInterval;
using kelvo::calendar::TimeZone;

// 2025-03-03 00:00 UTC, a Monday.
constexpr kelvo::Date kMonday = 1740960000;

void BM_FreeSlotsFindStepOne(benchmark::State& state) {
  std::vector<TimeZone> zones;
  for (const char* id : {"America/New_York", "America/Chicago", "America/Los_Angeles",
                         "Europe/London", "America/Denver"}) {
    zones.push_back(*TimeZone::named(id));
  }
  std::mt19937 random(7);
  std::vector<DateInterval> busy;
  for (int i = 0; i < 2000; ++i) {
    kelvo::Date start = kMonday + static_cast<double>(random() % (60 * 1440)) * 60;
    busy.push_back({start, start + static_cast<double>(15 + random() % 90) * 60});
  }
  // Hours that every zone shares for a while (10:00 New York is 15:00 London), a limit
  // that the search never reaches, so that it walks the whole horizon minute by minute.
  const kelvo::WorkingHours hours{540, 1080, true};
  std::size_t found = 0;
  for (auto _ : state) {
    auto slots =
        kelvo::FreeSlotFinder::find(busy, 1800, zones, hours, kMonday, 60, 100000, 100, 0, 0, 1);
    found = slots.size();
    benchmark::DoNotOptimize(slots);
  }
  state.counters["slots"] = static_cast<double>(found);
  state.SetLabel("60 days, 5 zones, 2,000 busy, step 1");
}
BENCHMARK(BM_FreeSlotsFindStepOne)->Unit(benchmark::kMillisecond);

void BM_ZoneSuggesterCityTable(benchmark::State& state) {
  const auto& ids = kelvo::calendar::canonicalLocationZoneIdentifiers();
  for (auto _ : state) {
    auto table = kelvo::ZoneSuggester::makeCities(ids);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ZoneSuggesterCityTable)->Unit(benchmark::kMillisecond);

void BM_ZoneSuggestions100Clients(benchmark::State& state) {
  const char* const names[] = {"Acme NYC",       "Globex London", "Initech",      "Umbrella Tokyo",
                               "Hooli SF",       "Vandelay",      "Wonka Berlin", "Stark Denver",
                               "Wayne Winnipeg", "Tyrell Labs"};
  std::vector<kelvo::Client> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back({kelvo::uuid::Uuid::random(),
                       std::string(names[i % 10]) + " " + std::to_string(i),
                       {"project " + std::to_string(i), "weekly sync", "ops"}});
  }
  (void)kelvo::ZoneSuggester::cities();  // built once per process, outside the timing
  for (auto _ : state) {
    auto suggestions = kelvo::ZoneSuggester::suggestions(clients, {}, {});
    benchmark::DoNotOptimize(suggestions);
  }
}
BENCHMARK(BM_ZoneSuggestions100Clients)->Unit(benchmark::kMicrosecond);

void BM_AudioPolicyDecide(benchmark::State& state) {
  using kelvo::AudioEndpoint;
  using kelvo::AudioTransport;
  const std::vector<AudioEndpoint> devices = {
      {"mic", "MacBook Pro Microphone", AudioTransport::builtIn, true, false},
      {"spk", "MacBook Pro Speakers", AudioTransport::builtIn, false, true},
      {"bt", "AirPods Pro", AudioTransport::bluetooth, true, true},
      {"usb", "Studio Display", AudioTransport::usb, true, true},
  };
  kelvo::AudioRulePresets presets;
  presets.preferredOutputs = {kelvo::DeviceMatch::airPods(), kelvo::DeviceMatch::named("Studio")};
  presets.avoidedOutputs = {kelvo::DeviceMatch::named("HDMI")};
  const auto rules = presets.rules();
  for (auto _ : state) {
    auto decision = kelvo::AudioPolicy::decide(devices, std::string("bt"), std::string("spk"),
                                               rules, kelvo::PolicyTrigger::devicesChanged);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_AudioPolicyDecide)->Unit(benchmark::kMicrosecond);

}  // namespace
