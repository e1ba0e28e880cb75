// A finished PDF or photo is classified and its invoice facts extracted once, from text that a
// PDF's text layer or OCR gave: `classify` plus `extract` on 10 KB, 100 KB and 1 MB of text.
// The goal is linear time, and under 1 s for 1 MB of digit-heavy text.
//
// Texts: ordinary bill prose with amounts, labels and dates; a digit-heavy table of figures
// without any currency sign or code (the amount search does not run); the same with "$" signs
// and codes (it runs and finds one early); and a run of digits, commas and blanks after
// "usd ", on which a whole-text search of the amount pattern backtracks until its step limit
// ends it (2.1 s for 1 MB); trying only the run's first digit keeps it linear.
#include <benchmark/benchmark.h>

#include <string>

#include "Files/DownloadClassifier.h"

namespace {

std::string repeatedTo(const std::string& unit, std::size_t size, std::string head = {}) {
  std::string text = std::move(head);
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

std::string ordinary(std::size_t size) {
  return repeatedTo(
      "Acme Services Ltd, 12 High Street, London\n"
      "Invoice No. INV-2024-0042\nDate of issue: March 3rd, 2024\nBill to: Example Corp\n"
      "Consulting, 12 hours at $150.00 per hour, delivered on 2024-02-28 as agreed.\n"
      "Please pay by bank transfer within thirty days; late payments accrue interest.\n"
      "Amount due $1,800.00 (VAT 20% included). Thank you for your business.\n",
      size);
}

std::string figures(std::size_t size) {
  return repeatedTo("1,234.56  2,345.67  3 456 789  12.5  0.75  100,000  42\n", size);
}

std::string figuresWithCurrency(std::size_t size) {
  return repeatedTo("$ 1,234.56  2,345.67 EUR  3 456 789  12.5  0.75  100,000  42\n", size);
}

std::string digitRunAfterCode(std::size_t size) {
  return repeatedTo("1, 2 3,4 ", size, "usd ");
}

void run(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  const kelvo::calendar::TimeZone zone = kelvo::calendar::TimeZone::utc();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvo::DownloadClassifier::classify("scan.pdf", text));
    benchmark::DoNotOptimize(kelvo::InvoiceFacts::extract(text, "scan.pdf", zone));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

void BM_DownloadClassifyOrdinary(benchmark::State& state) {
  run(state, ordinary);
}
void BM_DownloadClassifyFigures(benchmark::State& state) {
  run(state, figures);
}
void BM_DownloadClassifyFiguresWithCurrency(benchmark::State& state) {
  run(state, figuresWithCurrency);
}
void BM_DownloadClassifyDigitRunAfterCode(benchmark::State& state) {
  run(state, digitRunAfterCode);
}

BENCHMARK(BM_DownloadClassifyOrdinary)->Apply(sizes);
BENCHMARK(BM_DownloadClassifyFigures)->Apply(sizes);
BENCHMARK(BM_DownloadClassifyFiguresWithCurrency)->Apply(sizes);
BENCHMARK(BM_DownloadClassifyDigitRunAfterCode)->Apply(sizes);

}  // namespace
