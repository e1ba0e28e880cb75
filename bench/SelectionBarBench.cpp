// The selection classifier on adversarial selections at the filter's 50,000-character cap
// (goal: under 20 ms each), the call rule's linear scan against the pattern it replaces, and
// the planner with every title, per selection.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Regex.h"
#include "SelectionBar/SelectionActions.h"
#include "SelectionBar/SelectionContent.h"

namespace {

using namespace kelvo;

std::string repeated(std::string_view piece, std::size_t length) {
  std::string out;
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

// A fixed recogniser: the benchmark measures the classifier, not the language model.
const SelectionClassifier::Context& context() {
  static const SelectionClassifier::Context c = [] {
    SelectionClassifier::Context made;
    made.recognizer = [](std::string_view) {
      return std::optional<language::Guess>(language::Guess{"en", 0.9});
    };
    return made;
  }();
  return c;
}

std::string adversarial(int which) {
  constexpr std::size_t kCap = 50'000;
  switch (which) {
    case 0:
      return repeated("a.", kCap - 1) + "a";  // one line "a.a.a…"
    case 1:
      return repeated("(", kCap);  // "(((…"
    case 2:
      return std::string(kCap - 1, ' ') + "a";  // blanks, then a letter
    case 3: {                                   // one e-mail-like word
      const std::string local = repeated("a.b-c_", kCap / 2);
      return local + "@" + repeated("aa.", kCap - local.size() - 3) + "a1";
    }
    default: {  // seven lines of 7,000 characters
      std::string text;
      for (int line = 0; line < 7; ++line) text += repeated("word(x) == y; ", 7'000) + "\n";
      return text;
    }
  }
}

void BM_ClassifyAdversarial(benchmark::State& state) {
  const std::string text = adversarial(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(SelectionClassifier::classify(text, context()));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_ClassifyAdversarial)->ArgName("text")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The call rule over one 20,000-character line "a.a.a…": the scan, then the pattern.
void BM_CallScan(benchmark::State& state) {
  const std::string line = repeated("a.", 20'000);
  for (auto _ : state) benchmark::DoNotOptimize(CodeSignals::hasCall(line));
}
BENCHMARK(BM_CallScan)->Unit(benchmark::kMicrosecond);

void BM_CallPattern(benchmark::State& state) {
  static const Regex call("[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*\\([^()]*\\)");
  const std::string line = repeated("a.", 20'000);
  // No time limit, to show what the pattern costs unbounded.
  for (auto _ : state)
    benchmark::DoNotOptimize(call.find(line, std::numeric_limits<std::int32_t>::max()));
}
BENCHMARK(BM_CallPattern)->Unit(benchmark::kMillisecond)->Iterations(2);

// The plan and the title of every action for one selection, as the bar does before it shows.
void BM_PlanWithTitles(benchmark::State& state) {
  SelectionContent content;
  content.text = "the sidebar still shows the old name after I rename the project";
  content.kind = SelectionKind::prose;
  content.language = "en";
  content.wordCount = 12;
  const std::set<SelectionAction> enabled(SelectionActionInfo::allCases.begin(),
                                          SelectionActionInfo::allCases.end());
  for (auto _ : state) {
    const SelectionPlan plan =
        SelectionPlanner::plan(content, false, enabled, "en-US", SelectionPlace::conversation);
    for (SelectionAction action : plan.all())
      benchmark::DoNotOptimize(
          SelectionPlanner::title(action, content, "en-US", WebSearchEngine::google));
  }
}
BENCHMARK(BM_PlanWithTitles)->Unit(benchmark::kMicrosecond);

}  // namespace
