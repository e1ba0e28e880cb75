// The launcher's context work per keystroke and before typing, over 200 learned facts of
// every kind: the app factors of 500 candidates with the due routines found once per
// keystroke (goal: under 4 ms per keystroke), the same through the plain call that finds them
// per candidate (for contrast), and the zero-query picks (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Context/ContextInsights.h"

namespace {

using kelvo::FactKind;
using kelvo::LearnedFact;
using kelvo::calendar::Calendar;
using kelvo::calendar::TimeZone;

// Built on the first call and kept until the process ends, so every benchmark shares one calendar
// and the returned reference stays valid.
const Calendar& berlin() {
  static const Calendar cal(TimeZone::named("Europe/Berlin").value(), "en_US");
  return cal;
}

// Fixed rather than read from the clock, so the same routines fall near the current time on every
// run and the figures stay comparable.
constexpr kelvo::Date kNow = 1744624800;  // Monday 14 April 2025, 12:00 in Berlin

// The trailing number keeps each id unique although the vendor part repeats after 37: app(3) is
// com.vendor3.App3 and app(40) is com.vendor3.App40.
std::string app(int i) {
  return "com.vendor" + std::to_string(i % 37) + ".App" + std::to_string(i);
}

// 200 facts as a month of learning leaves them: time routines spread over the working day
// (a few due about now), context routines, projects with five apps each, habits, places and
// modes.
std::vector<LearnedFact> facts() {
  std::vector<LearnedFact> out;
  auto add = [&](std::string id, FactKind kind, std::string label, double confidence,
                 std::map<std::string, std::string> attributes) {
    out.push_back(LearnedFact::make(std::move(id), kind, std::move(label), "Seen on 12 of 20 days.",
                                    12, confidence, kNow - 30 * 86400.0, kNow - 3600,
                                    std::move(attributes)));
    // The size is read after the push, so the first fact is dated one day back, the nineteenth 19
    // days back and the twentieth at kNow itself, then the cycle repeats.
    out.back().attributes["_learnedAt"] = std::to_string(kNow - 86400.0 * (out.size() % 20));
  };
  for (int i = 0; i < 70; ++i) {
    const bool isApp = i % 3 != 0;
    // The factor 7 spreads the app routines over the candidate list; the highest is app(483),
    // still below the 500 candidates, so every app routine concerns one of them.
    const std::string subject = isApp ? app(i * 7) : "action.run" + std::to_string(i);
    add("routine:" + std::string(isApp ? "app:" : "action:") + subject, FactKind::routine,
        "Routine " + std::to_string(i) + " at its hour", 0.4 + 0.005 * i,
        {{"trigger", isApp ? "app" : "action"},
         {"subject", subject},
         {"name", "Routine " + std::to_string(i)},
         {"minute", std::to_string(480 + 9 * i)},  // 08:00 to 18:21, seven within 30 min of noon
         {"days", i % 4 == 0 ? "weekdays" : (i % 4 == 1 ? "daily" : std::to_string(2))}});
  }
  static const char* tags[] = {"call", "presenting", "deep", "place:desk", "project:p3"};
  // Each of the five tags goes to four routines. The snapshot is in a call and in project:p3, so
  // it shares those two tags with eight of these routines.
  for (int i = 0; i < 20; ++i) {
    add("routine:ctx:" + std::to_string(i), FactKind::routine,
        "Context action " + std::to_string(i), 0.5,
        {{"trigger", "action"},
         {"subject", "ctx.action" + std::to_string(i)},
         {"context", tags[i % 5]}});
  }
  for (int p = 0; p < 30; ++p) {
    std::string apps;
    std::string names;
    for (int j = 0; j < 5; ++j) {
      if (j > 0) {
        apps += ',';
        names += ',';
      }
      // Project p holds app(5p) to app(5p + 4), so the 30 projects cover app(0) to app(149)
      // without overlap and the other 350 candidates belong to none.
      apps += app(p * 5 + j);
      names += "App ";
      names += std::to_string(p * 5 + j);
    }
    add("project:p" + std::to_string(p), FactKind::project, "Project " + std::to_string(p), 0.6,
        {{"apps", apps}, {"appNames", names}, {"root", "/Users/ann/code/p" + std::to_string(p)}});
  }
  for (int i = 0; i < 60; ++i) {
    const std::string first = "launch:" + app(i);
    // Even habits lead to the next app and odd ones to an action: habit 4 runs from app(4) to
    // app(5), habit 3 from app(3) to action:step3.
    const std::string next = i % 2 ? "action:step" + std::to_string(i) : "launch:" + app(i + 1);
    add("habit:" + std::to_string(i), FactKind::habit, "Habit " + std::to_string(i), 0.3 + 0.01 * i,
        {{"steps", first + ">" + next}, {"next", next}, {"nextName", "Next"}});
  }
  // Two facts per pass, which brings the total to 70 + 20 + 30 + 60 + 20 = 200.
  for (int i = 0; i < 10; ++i) {
    add("place:" + std::to_string(i), FactKind::place, "Place " + std::to_string(i), 0.7,
        {{"placeKind", "desk"}});
    add("mode:deep:" + app(i), FactKind::mode, "Deep work in " + app(i), 0.7, {});
  }
  return out;
}

// Must agree with the ids made in facts(): project p3 exists there and lists app(15) to app(19),
// so the front app is one of its own.
kelvo::ContextSnapshot snapshot() {
  kelvo::ContextSnapshot s;
  s.project = kelvo::ContextProject{"project:p3", "Project 3", "/Users/ann/code/p3"};
  s.frontApp = app(15);
  s.inCall = true;
  return s;
}

std::vector<std::string> candidates() {
  std::vector<std::string> out;
  for (int i = 0; i < 500; ++i) out.push_back(app(i));
  return out;
}

void BM_AppBoostPerKeystroke(benchmark::State& state) {
  const auto all = facts();
  const auto snap = snapshot();
  const auto apps = candidates();
  for (auto _ : state) {
    // Stays inside the timed loop because one iteration stands for one keystroke, and this search
    // is part of its cost.
    const auto due = kelvo::ContextRanker::dueRoutines(all, kNow, berlin());
    double sum = 0;
    for (const auto& a : apps) sum += kelvo::ContextRanker::appBoost(a, snap, all, due);
    benchmark::DoNotOptimize(sum);
  }
  // Items are candidates, so the rate is per candidate while the reported time is per keystroke.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(apps.size()));
}
BENCHMARK(BM_AppBoostPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_AppBoostPlainPerKeystroke(benchmark::State& state) {
  const auto all = facts();
  const auto snap = snapshot();
  const auto apps = candidates();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& a : apps) {
      sum += kelvo::ContextRanker::appBoost(a, snap, all, kNow, berlin());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(apps.size()));
}
BENCHMARK(BM_AppBoostPlainPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_ZeroQuery(benchmark::State& state) {
  const auto all = facts();
  const auto snap = snapshot();
  // Matches the first step of habit 4 alone, whose next step is launching app(5).
  const std::optional<std::string> lastStep = "launch:" + app(4);
  std::size_t count = 0;
  for (auto _ : state) {
    auto picks = kelvo::ContextPicks::zeroQuery(snap, all, lastStep, kNow, berlin(), 8);
    count = picks.size();
    benchmark::DoNotOptimize(picks.data());
  }
  // Shows the number of picks from the last iteration, so a run that found nothing is not mistaken
  // for a fast one.
  state.counters["picks"] = static_cast<double>(count);
}
BENCHMARK(BM_ZeroQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
