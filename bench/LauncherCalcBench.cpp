// Cost of the launcher's calculators per keystroke: realistic queries, adversarial texts at
// the parsers' length limit, and the first call that builds each table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "Launcher/CalcExpression.h"
#include "Launcher/Currency.h"
#include "Launcher/DateMath.h"
#include "Launcher/LauncherCalculator.h"
#include "Launcher/TimeZoneConversion.h"
#include "Launcher/UnitConversion.h"

namespace {

using namespace kelvo;

// Built on the first call and shared from then on, so calls inside a timed loop cost only the
// check that the list exists. The three parse benchmarks below each run the whole mix, so every
// parser is also timed on texts written for the others.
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
  // Only whole connectors are added, so the text never passes `length`: for 200 it is 4 characters
  // plus 49 times 4, exactly 200, and for 1000 it takes 249 connectors. A `length` under 8 gives
  // the bare "5 km".
  std::string out = "5 km";
  while (out.size() + 4 <= length) out += " to ";
  return out;
}

void BM_EvaluateRealistic(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& q : realisticQueries()) benchmark::DoNotOptimize(CalcExpression::evaluate(q));
  }
  // One iteration runs the whole list, so the item count is iterations times its 15 entries and
  // the rate reads as queries per second.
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
  // Fetched ahead of the loop, so that the timings hold the parsing and not the making of the code
  // list.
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

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a difference cannot come out negative when the system time
// is adjusted.
double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Processor time of this thread: on a loaded machine the wall clock also counts the time
// other processes held the processor.
double threadMicroseconds() {
  // Two readings may be subtracted only if the same thread took both. Work that a call hands to
  // another thread does not show in the difference.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The first call of each calculator pays for its tables (and ICU's formatters for this
// thread). Measured once, before any benchmark runs, by a static initialiser: once a
// benchmark has run, every table is built.
struct FirstCalls {
  double expression = 0, units = 0, money = 0, zones = 0, dates = 0, answers = 0;
  // The order of the calls is part of the result: each figure holds only what the calls before it
  // have not built already. `expression` pays for whatever is shared, and `answers` comes last,
  // with the other five already run.
  FirstCalls() {
    auto t = Clock::now();
    benchmark::DoNotOptimize(CalcExpression::evaluate("sqrt(4) + pi"));
    expression = microsecondsSince(t);
    t = Clock::now();
    benchmark::DoNotOptimize(UnitConversion::parse("5 km to mi"));
    units = microsecondsSince(t);
    t = Clock::now();
    // `knownCodes()` is called inside the timed expression on purpose, so building the code list
    // counts towards `money`.
    benchmark::DoNotOptimize(
        CurrencyConversion::parse("5 usd to eur", CurrencyConversion::knownCodes()));
    money = microsecondsSince(t);
    t = Clock::now();
    benchmark::DoNotOptimize(
        TimeZoneConversion::parse("3pm kolkata to utc", 1734276600, calendar::TimeZone::utc()));
    zones = microsecondsSince(t);
    t = Clock::now();
    benchmark::DoNotOptimize(
        DateMath::parse("days until march 3rd", 1734276600, calendar::TimeZone::utc()));
    dates = microsecondsSince(t);
    t = Clock::now();
    benchmark::DoNotOptimize(LauncherCalculator::answers(
        "1/3", 1734276600, calendar::TimeZone::utc(), calendar::TimeZone::utc(), std::nullopt));
    answers = microsecondsSince(t);
  }
};
// Constructed before main at every start of the program, even when a filter leaves out the
// benchmark that reports it. The other benchmarks therefore start with these calls already made.
const FirstCalls firstCalls;

// The loop only reads a stored number, so the time the library prints for it means nothing; the
// results are the counters. One iteration is fixed because repeating could not measure a first
// call again.
void BM_FirstCallOfEachTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(firstCalls.expression);
  state.counters["expression_us"] = firstCalls.expression;
  state.counters["units_us"] = firstCalls.units;
  state.counters["money_us"] = firstCalls.money;
  state.counters["zones_us"] = firstCalls.zones;
  state.counters["dates_us"] = firstCalls.dates;
  state.counters["answers_us"] = firstCalls.answers;
}
BENCHMARK(BM_FirstCallOfEachTable)->Iterations(1);

// Every prefix of each query, as the launcher asks while the user types.
std::vector<std::string> keystrokes(const std::vector<std::string>& queries) {
  // "2+2" gives "2", "2+" and "2+2"; the empty text is left out. The cut is by bytes, which suits
  // the plain ASCII queries used here but would split a longer character.
  std::vector<std::string> out;
  for (const auto& q : queries) {
    for (std::size_t n = 1; n <= q.size(); ++n) out.push_back(q.substr(0, n));
  }
  return out;
}

const std::vector<std::string>& typedQueries() {
  static const std::vector<std::string> queries = [] {
    // A copy, since the shared list must stay as it is for the parse benchmarks and their item
    // counts.
    std::vector<std::string> q = realisticQueries();
    for (const char* more :
         {"days until christmas", "how many weeks since jan 1?", "what day is march 3rd",
          "in 3 days", "christmas + 3 days", "unix 1700000000", "255 in hex", "10:30 pst to cet",
          "what time is it in tokyo", "3pm london to new york", "hours until tomorrow",
          "next friday - 1 week", "2025-01-01+30d", "100 kn to km/h", "1 GiB in MB"}) {
      q.push_back(more);
    }
    return keystrokes(q);
  }();
  return queries;
}

// 200 characters each: connectors everywhere, dates that match no format, long operator
// chains, many money targets, many words before a zone.
const std::vector<std::string>& adversarialQueries() {
  static const std::vector<std::string> queries = [] {
    // Adds whole units while the result stays within 200, so a text can end a little short: "1"
    // with " + 1" stops at 197, after 49 units.
    auto fill = [](std::string head, const std::string& unit) {
      while (head.size() + unit.size() <= 200) head += unit;
      return head;
    };
    return std::vector<std::string>{
        fill("5 km", " to "),
        fill("5", " in "),
        fill("days until", " 13/45"),
        fill("days until mar", " 3x"),
        fill("what day is", " next"),
        fill("christmas", " + 3"),
        fill("in 3", " days"),
        fill("1", " + 1"),
        fill("((((", "(1+"),
        fill("100 usd to eur", ", gbp"),
        fill("3pm", " 1") + " in tokyo",
        fill("unix", " 1"),
        fill("2025-01-01", "+1d"),
    };
  }();
  return queries;
}

// Per-call latency of `answers`, reported as percentiles over all the calls of the run.
void perKeystroke(benchmark::State& state, const std::vector<std::string>& queries) {
  // The result is dereferenced at once, so the name must be one that resolves.
  const auto zone = *calendar::TimeZone::named("America/New_York");
  std::optional<CurrencyRates> rates =
      CurrencyRates{"EUR", "2025-05-02", {{"USD", 1.1}, {"GBP", 0.85}, {"SEK", 11.0}}, 0};
  // Samples from all iterations of a run are gathered here, one per call in each list.
  std::vector<double> micros, cpuMicros;
  for (auto _ : state) {
    for (const auto& q : queries) {
      // The wall interval encloses the processor one, so it also counts the two processor clock
      // readings and the first `push_back`. The processor figure covers the call alone.
      auto t = Clock::now();
      double cpu = threadMicroseconds();
      benchmark::DoNotOptimize(LauncherCalculator::answers(q, 1734276600, zone, zone, rates));
      cpuMicros.push_back(threadMicroseconds() - cpu);
      micros.push_back(microsecondsSince(t));
    }
  }
  // Sorts the caller's vector in place, then takes the sample at the rounded-down position. One
  // pass over the 13 adversarial queries gives position 6 for p50 and, from 11.88, position 11 for
  // p99, the second slowest. The vector must not be empty, or `size() - 1` would wrap around.
  auto at = [](std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
  };
  state.counters["p50_us"] = at(micros, 0.50);
  state.counters["p99_us"] = at(micros, 0.99);
  // The last element is the largest only because `at` has sorted the vector by now; the same holds
  // for `cpuMicros` below.
  state.counters["max_us"] = micros.back();
  state.counters["cpu_p50_us"] = at(cpuMicros, 0.50);
  state.counters["cpu_p99_us"] = at(cpuMicros, 0.99);
  state.counters["cpu_max_us"] = cpuMicros.back();
  state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
}

// An iteration is a pass over every prefix of every query, so the printed milliseconds are for the
// whole pass and the counters give the cost of one key press.
void BM_AnswersPerKeystrokeRealistic(benchmark::State& state) {
  perKeystroke(state, typedQueries());
}
BENCHMARK(BM_AnswersPerKeystrokeRealistic)->Unit(benchmark::kMillisecond);

void BM_AnswersAdversarial200(benchmark::State& state) {
  perKeystroke(state, adversarialQueries());
}
BENCHMARK(BM_AnswersAdversarial200)->Unit(benchmark::kMillisecond);

void BM_DateParseAdversarial1000(benchmark::State& state) {
  // Ten characters plus 165 times six make exactly 1000, five times the length used for `answers`
  // above. The text goes straight to `DateMath::parse`.
  std::string text = "days until";
  while (text.size() + 6 <= 1000) text += " 13/45";
  const auto zone = *calendar::TimeZone::named("America/New_York");
  for (auto _ : state) benchmark::DoNotOptimize(DateMath::parse(text, 1734276600, zone));
}
BENCHMARK(BM_DateParseAdversarial1000);

}  // namespace
