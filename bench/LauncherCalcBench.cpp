// Cost of the launcher's calculators per keystroke: realistic queries, adversarial texts at
// the parsers' length limit, and the first call that builds each table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Launcher/CalcExpression.h"
#include "Launcher/Currency.h"
#include "Launcher/UnitConversion.h"

namespace {

using namespace kelvo;

const std::vector<std::string>& realisticQueries() {
  static const std::vector<std::string> queries = {
      "2+2",          "15% of 80",    "sqrt(2)*pi",          "(1+2)(3+4)/7",
      "1,234.5 * 3",  "5 km to mi",   "100 f in c",          "5 ft 3 in",
      "1 GB",         "2+3 km",       "100 usd to eur, gbp", "$5 in euros",
      "10 kr to usd", "log(2, 1024)", "25% off 80",
  };
  return queries;
}

// Many connectors, nothing that resolves: every split is tried.
std::string adversarial(std::size_t length) {
  std::string out = "5 km";
  while (out.size() + 4 <= length) out += " to ";
  return out;
}

void BM_EvaluateRealistic(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& q : realisticQueries()) benchmark::DoNotOptimize(CalcExpression::evaluate(q));
  }
  state.SetItemsProcessed(state.iterations() * realisticQueries().size());
}
BENCHMARK(BM_EvaluateRealistic);

void BM_UnitParseRealistic(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& q : realisticQueries()) benchmark::DoNotOptimize(UnitConversion::parse(q));
  }
  state.SetItemsProcessed(state.iterations() * realisticQueries().size());
}
BENCHMARK(BM_UnitParseRealistic);

void BM_MoneyParseRealistic(benchmark::State& state) {
  const auto& known = CurrencyConversion::knownCodes();
  for (auto _ : state) {
    for (const auto& q : realisticQueries()) {
      benchmark::DoNotOptimize(CurrencyConversion::parse(q, known));
    }
  }
  state.SetItemsProcessed(state.iterations() * realisticQueries().size());
}
BENCHMARK(BM_MoneyParseRealistic);

void BM_UnitParseAdversarial(benchmark::State& state) {
  std::string text = adversarial(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(UnitConversion::parse(text));
}
BENCHMARK(BM_UnitParseAdversarial)->Arg(200)->Arg(1000);

void BM_MoneyParseAdversarial(benchmark::State& state) {
  std::string text = adversarial(static_cast<std::size_t>(state.range(0)));
  const auto& known = CurrencyConversion::knownCodes();
  for (auto _ : state) benchmark::DoNotOptimize(CurrencyConversion::parse(text, known));
}
BENCHMARK(BM_MoneyParseAdversarial)->Arg(200)->Arg(1000);

// The first call pays for the tables; later calls find them built. One iteration only.
void BM_FirstCallBuildsTables(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CalcExpression::evaluate("sqrt(4) + pi"));
    benchmark::DoNotOptimize(UnitConversion::parse("5 km to mi"));
    benchmark::DoNotOptimize(
        CurrencyConversion::parse("5 usd to eur", CurrencyConversion::knownCodes()));
  }
}
BENCHMARK(BM_FirstCallBuildsTables)->Iterations(1);

}  // namespace
