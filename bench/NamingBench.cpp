// Cost of naming a capture and cleaning its title: the work done once per screenshot, and
// once per stored screenshot by the title migration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "FallbackTitle.h"
#include "Naming.h"
#include "Platform/Calendar.h"
#include "TitleCleaner.h"

namespace {

using namespace kelvo;

// A screen's worth of recognised text: 60 lines of mixed words and numbers.
const std::string& recognisedText() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 80; ++i) {
      out += "Reservation " + std::to_string(i) + " \u2014 guest check-in 14:00, caf\u00e9 " +
             "total $1,234.56 File Edit View\n";
    }
    return out;
  }();
  return text;
}

void BM_RenderName(benchmark::State& state) {
  NameTemplate name("{client} {date} {time} {app} {title}", 80);
  auto zone = calendar::TimeZone::named("Europe/Berlin").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(name.render(1741338000, std::string("Google Chrome"),
                                         std::string("Stripe payout schedule for the March batch"),
                                         std::string("Acme Co."), zone));
  }
}
BENCHMARK(BM_RenderName);

void BM_CaptureTime(benchmark::State& state) {
  auto zone = calendar::TimeZone::named("Europe/Berlin").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CaptureTime::parse("Screenshot 2025-01-02 at 3.04.05 PM.png", zone));
  }
}
BENCHMARK(BM_CaptureTime);

void BM_FallbackTitle(benchmark::State& state) {
  std::vector<OCRLine> lines = TitleCleaner::lines(recognisedText());
  for (auto _ : state) benchmark::DoNotOptimize(FallbackTitle::make(lines, 6));
}
BENCHMARK(BM_FallbackTitle);

void BM_CleanTitle(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TitleCleaner::clean(std::string("Screenshot of Google Chrome - Slack window screenshot"),
                            {std::string("Google Chrome")}, recognisedText()));
  }
}
BENCHMARK(BM_CleanTitle);

}  // namespace
