// Spoken requests are matched while the user waits. Goals: the warm-up under 100 ms; `match`
// over the grammar's examples with 400 apps at p99 under 2 ms; as many threads as cores reach
// 5/8 x cores times one thread's throughput (the cache of patterns is shared under one lock);
// a 1 MB transcript costs at most 12 times a 100 kB one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Voice/VoiceMatcher.h"

namespace {

using namespace kelvo;

// Times a voice matcher on a fixed table of 100 transcripts and a synthetic list of apps: the cold
// warm-up, each match on its own, the table on several threads, building a matcher, and very long
// input. The helpers return the same inputs on every run, so the figures of two builds can be
// compared. The benchmarks that match call `warmUp` before their timed loop, because the cache of
// patterns outlives a single benchmark. For the same reason order matters: the cold benchmark has
// to run before the others fill that cache.
const std::vector<std::string>& transcripts() {
  static const std::vector<std::string> list = {"",
                                                "um uh",
                                                "type hello world",
                                                "dictate",
                                                "Type out: hello world.",
                                                "turn on wifi and open safari",
                                                "type milk and eggs",
                                                "open vscode",
                                                "open zoom",
                                                "spotfy",
                                                "lock",
                                                "turn off the screen",
                                                "show mission control",
                                                "turn on cleaning mode",
                                                "take a screenshot",
                                                "clear the clipboard",
                                                "set the volume to 150 percent",
                                                "volume up",
                                                "quieter",
                                                "volume off",
                                                "brightness 40",
                                                "brightness up",
                                                "mute",
                                                "turn my mic off",
                                                "toggle mute",
                                                "turn wifi off",
                                                "disable bluetooth",
                                                "toggle focus",
                                                "caffeinate",
                                                "let the mac sleep",
                                                "snap left half",
                                                "snap it to the left",
                                                "snap center half",
                                                "top right corner",
                                                "left",
                                                "make it bigger",
                                                "undo the snap",
                                                "paste my last screenshot",
                                                "copy the last clip",
                                                "set a 5 minute timer",
                                                "set a 500 minute timer",
                                                "0 minute timer",
                                                "whats next",
                                                "join",
                                                "time",
                                                "run the morning routine shortcut",
                                                "volume up 10",
                                                "volume down 5",
                                                "volume down zero",
                                                "turn the volume up to 80",
                                                "brightness up 20",
                                                "5 plus 7",
                                                "what day is christmas",
                                                "banana",
                                                "5 km",
                                                "what is this error",
                                                "explain this page",
                                                "tldr",
                                                "translate this to spanish",
                                                "translate this",
                                                "what does the chart on my screen show",
                                                "what is the total in this table",
                                                "open clipboard history",
                                                "clipboard history",
                                                "open kelvo settings",
                                                "open kelvo",
                                                "quit everything",
                                                "close this window",
                                                "close the tab",
                                                "quit safari",
                                                "open youtube",
                                                "search youtube for cats",
                                                "search for cats on youtube",
                                                "wikipedia moon landing",
                                                "directions to x",
                                                "take me to the airport",
                                                "search kelvo for invoices",
                                                "google best pizza",
                                                "search for x",
                                                "open alpha beta dot com",
                                                "start focus timer",
                                                "Hey Kelvo, open Slack please.",
                                                "hey kelvo",
                                                "can you please open mail for me thanks",
                                                "um, uh, open er mail",
                                                "Set volume to 50%",
                                                "Send $5.50",
                                                "1,000,000 steps",
                                                "Turn on Wi-Fi",
                                                "Don\u2019t disturb",
                                                "Caf\u00E9",
                                                "set volume to seventy five percent",
                                                "what is 18 percent of 240",
                                                "whats 2 point 5 times 4",
                                                "3 x 4",
                                                "5 squared",
                                                "2 to the power of 8",
                                                "square root of 16",
                                                "what time is it in tokyo",
                                                "how many feet in a mile"};
  return list;
}

// 400 apps shaped like an installed set: one to three words, a few aliases each.
std::vector<VoiceApp> apps(int count) {
  // "Café" and "Über" put names outside ASCII into the list. The 24 words are picked by index, so
  // adding or reordering words changes the generated apps and makes earlier figures hard to
  // compare.
  static const char* const kWords[] = {
      "Visual", "Studio", "Code",    "Face",  "Time",   "Google", "Chrome", "Safari",
      "Xcode",  "Notes",  "Preview", "Music", "Photos", "Café",   "Mail",   "Terminal",
      "Zoom",   "Slack",  "Final",   "Cut",   "Logic",  "Pro",    "Über",   "Calendar"};
  constexpr int kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<VoiceApp> out;
  // A fixed seed instead of a random one gives every call the same apps.
  unsigned state = 12345;
  auto next = [&] {
    // The arithmetic is unsigned, so overflow wraps by definition. The index comes from the upper
    // 16 bits because the low bits of such a generator repeat after a short cycle. The first step
    // gives 3554416254; shifted right by 16 that is 54236, and 54236 % 24 = 20 picks "Logic".
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % kCount);
  };
  for (int i = 0; i < count; ++i) {
    VoiceApp app;
    // The remainder of `i` sets both the words and the aliases: app 3 has one word and no alias,
    // app 4 two words and one alias, app 5 three words and two aliases.
    const int words = 1 + i % 3;
    for (int w = 0; w < words; ++w) {
      if (w > 0) app.name += " ";
      app.name += kWords[next()];
    }
    // The index at the end keeps the generated names distinct even when the same words are drawn
    // twice; the first app is "Logic 0". Aliases get no index, so several apps may share one.
    app.name += " " + std::to_string(i);
    for (int k = 0; k < i % 3; ++k) app.aliases.push_back(std::string(kWords[next()]) + " app");
    // Every seventh app counts as running, which makes 58 of 400.
    app.running = i % 7 == 0;
    out.push_back(std::move(app));
  }
  // These names are added on top of `count`, so `apps(400)` returns 405 entries. The transcripts
  // ask for apps such as Slack, Safari and Mail, and the random words alone would not guarantee an
  // app with a plain name.
  for (const char* name : {"Safari", "Slack", "Mail", "Visual Studio Code", "zoom.us"}) {
    out.push_back({name, {}, std::nullopt, false});
  }
  return out;
}

// The table holds "start focus timer" and "open clipboard history", which are spoken forms close
// to two of these titles.
std::map<std::string, std::string> titles() {
  return {{"focus.start", "Start Focus Timer"},
          {"tool.clearClipboard", "Clear Clipboard History"},
          {"tool.pickColor", "Pick Color"}};
}

// The clock is frozen and the zone is UTC, so questions such as "what day is christmas" or "whats
// next" do not depend on when or where the benchmark runs.
VoiceMatcher matcher(int appCount) {
  return VoiceMatcher(
      apps(appCount), titles(), [] { return Date{1797336000}; }, calendar::TimeZone::utc());
}

// First in this file, so that it meets the cache of patterns empty.
void BM_VoiceWarmUpCold(benchmark::State& state) {
  for (auto _ : state) VoiceMatcher::warmUp();
}
// One iteration only: a second one would find the patterns cached, and the average would hide the
// cold cost.
BENCHMARK(BM_VoiceWarmUpCold)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times every match separately as well as the whole table, because an average over the table would
// hide a single slow transcript. Warm-up and building the matcher stay outside the timed loop.
void BM_VoiceMatchTable(benchmark::State& state) {
  VoiceMatcher::warmUp();
  const VoiceMatcher voice = matcher(400);
  std::vector<double> micros;
  for (auto _ : state) {
    for (const std::string& transcript : transcripts()) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(voice.match(transcript));
      // The clock is read before `push_back` runs, so growth of the vector is not part of a
      // sample. It does count in the benchmark's own time per iteration, as do the clock reads.
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&micros](double q) {
    // Takes the sample at the rank rounded down, without interpolation. One pass gives 100
    // samples, so p99 reads index 98 (0.99 x 99 = 98.01), the second slowest. The samples must be
    // sorted and not empty; the loop and the table ensure at least 100.
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
  state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
}
BENCHMARK(BM_VoiceMatchTable)->Unit(benchmark::kMillisecond);

// Throughput of the table on 1 thread and on as many threads as cores; the items per second
// of the two give the scaling.
void BM_VoiceMatchThreads(benchmark::State& state) {
  // A static local is initialised once, by the first thread to arrive, while the others wait. All
  // threads then share one matcher, so the lock around the patterns is really contended, and later
  // runs with another thread count reuse it.
  static const VoiceMatcher voice = [] {
    VoiceMatcher::warmUp();
    return matcher(400);
  }();
  // Each thread counts its own matches without synchronisation; the library adds up the items of
  // all threads.
  std::int64_t matched = 0;
  for (auto _ : state) {
    for (const std::string& transcript : transcripts()) {
      benchmark::DoNotOptimize(voice.match(transcript));
      ++matched;
    }
  }
  state.SetItemsProcessed(matched);
  // Counters of the threads are summed by default, so 8 threads on 8 cores would report 64;
  // averaging brings it back to 8.
  state.counters["cores"] = benchmark::Counter(
      static_cast<double>(std::thread::hardware_concurrency()), benchmark::Counter::kAvgThreads);
}
// Real time is used because time spent blocked on the lock is not CPU time and would otherwise
// vanish from the rate. On 8 cores the goal asks for 5 times the items per second of one thread.
// `hardware_concurrency` may return 0, hence the minimum of one thread.
BENCHMARK(BM_VoiceMatchThreads)
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_VoiceMatcherBuild400Apps(benchmark::State& state) {
  // The apps are generated once, outside the loop, so that only the matcher's construction is
  // compared between builds.
  const std::vector<VoiceApp> list = apps(400);
  for (auto _ : state) {
    // Each iteration also pays for making the small map of titles and for destroying the matcher
    // at the end of the loop body.
    VoiceMatcher built(
        list, titles(), [] { return Date{0}; }, calendar::TimeZone::utc());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_VoiceMatcherBuild400Apps)->Unit(benchmark::kMillisecond);

// A long transcript runs every rule to its end: compare 100 kB with 1 MB.
void BM_VoiceMatchLongTranscript(benchmark::State& state) {
  VoiceMatcher::warmUp();
  const VoiceMatcher voice = matcher(400);
  std::string transcript;
  // The piece is 58 bytes and is added whole until the requested size is reached, so the text ends
  // slightly above it: 1725 pieces make 100050 bytes for the 100 kB case.
  const std::string piece = "Please move the big red window over to the left side now, ";
  while (transcript.size() < static_cast<std::size_t>(state.range(0))) transcript += piece;
  for (auto _ : state) benchmark::DoNotOptimize(voice.match(transcript));
  // Uses the real length of the transcript, not the requested one, so the bytes per second stay
  // exact.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(transcript.size()));
}
// The second size is ten times the first, so linear matching takes about ten times as long; the
// goal of 12 leaves a small margin, while quadratic work would show as about a hundred.
BENCHMARK(BM_VoiceMatchLongTranscript)
    ->Arg(100 * 1000)
    ->Arg(1000 * 1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
