// System search and intent lookups at the sizes a long-used assistant reaches: the desired set
// over 10,000 screenshots and 2,000 pinned clips with 4 KB texts (and twice that, to show it
// grows linearly), planning and applying 12,000 items (goal under 20 ms), loading and saving a
// manifest of 12,000 items, and a 6-term query that falls back to one search per term on a
// screenshot index of 50,000 rows. With KELVO_BENCH_DIR set, the index is kept in that folder
// and reused by later runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Intents/IntentDirectory.h"
#include "Intents/SpotlightEntries.h"
#include "Intents/SpotlightPlanner.h"

namespace {

using namespace kelvo;

// Owns a temporary folder for as long as the object lives. Declare it before whatever uses files
// inside it, so that it is destroyed after them.
class IntentsBenchFolder {
 public:
  IntentsBenchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvo-intents-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable string
    // and afterwards holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~IntentsBenchFolder() { std::filesystem::remove_all(path_); }
  // Only joins the names; the file itself is left to the caller to create.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    // The order matters: these 15 words take positions 0 to 14 and include the six query terms.
    // index50000 draws its filler from position 15 on, so a word added here must move that bound
    // too.
    std::vector<std::string> out = {"invoice", "acme",    "march",  "report", "deploy",
                                    "budget",  "meeting", "design", "review", "client",
                                    "total",   "amount",  "due",    "ticket", "release"};
    for (int i = 0; i < 200; ++i) out.push_back("word" + std::to_string(i) + "x");
    return out;
  }();
  return words;
}

// About `bytes` of ordinary text in lines, with an e-mail address now and then.
std::string text(std::mt19937& rng, std::size_t bytes) {
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary().size() - 1);
  std::uniform_int_distribution<int> roll(0, 99);
  std::string out;
  // Stops at the first length that reaches the target, so the result can run over by a word, its
  // separator and an address.
  while (out.size() < bytes) {
    out += vocabulary()[pick(rng)];
    // One roll decides both extras: 0 to 7 ends the line, and 50 adds the address, which therefore
    // always follows a space.
    const int r = roll(rng);
    out += r < 8 ? "\n" : " ";
    if (r == 50) out += "someone@example.com ";
  }
  return out;
}

std::vector<ScreenshotRecord> screenshots(std::size_t count) {
  // The fixed seed gives the same texts on every run with the same library.
  std::mt19937 rng(1);
  std::vector<ScreenshotRecord> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ScreenshotRecord r;
    r.id = static_cast<std::int64_t>(i + 1);
    r.path = "/shots/Screen Shot " + std::to_string(i) + ".png";
    // Scatters the times without repeating any, because 7919 has no factor in common with the
    // counts used here. With 10,000 records, record 1 gets offset 7919 and record 2 gets 15838 %
    // 10000 = 5838.
    r.createdAt = 1.7e9 + static_cast<double>((i * 7919) % count);
    r.app = "Safari";
    r.client = "Acme";
    r.tags = {"ui", "bug"};
    r.title = "Shot " + std::to_string(i);
    r.ocrText = text(rng, 4096);
    r.sensitive = i % 50 == 0;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ClipRecord> clips(std::size_t count) {
  std::mt19937 rng(2);
  std::vector<ClipRecord> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ClipRecord r;
    r.id = static_cast<std::int64_t>(i + 1);
    r.plain = text(rng, 4096);
    r.pinned = true;
    r.sourceApp = "Notes";
    r.lastUsedAt = 1.7e9 + static_cast<double>(i);
    out.push_back(std::move(r));
  }
  return out;
}

SpotlightPolicy policy() {
  return SpotlightPolicy(true, true, false, 4000, 1'000'000, 1'000'000, nullptr, "en_US",
                         calendar::TimeZone::utc());
}

// Arg 0: screenshots; clips are a fifth of them.
void BM_SpotlightDesired(benchmark::State& state) {
  // The inputs are made ahead of the loop, so generating the texts is not timed.
  const auto shots = screenshots(static_cast<std::size_t>(state.range(0)));
  const auto pinned = clips(static_cast<std::size_t>(state.range(0) / 5));
  const SpotlightPolicy p = policy();
  for (auto _ : state) {
    auto entries = SpotlightMapper::desired(shots, pinned, p);
    benchmark::DoNotOptimize(entries);
  }
  // Counts 12,000 records per pass for the first size and 24,000 for the second, so linear growth
  // shows as an equal items-per-second figure.
  state.SetItemsProcessed(state.iterations() * (state.range(0) + state.range(0) / 5));
}
BENCHMARK(BM_SpotlightDesired)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 12,000 desired entries against a manifest of 12,000 items: a tenth changed, a tenth gone.
struct PlanInput {
  std::vector<SpotlightEntry> desired;
  SpotlightItems indexed;
};

PlanInput planInput() {
  PlanInput input;
  for (int i = 0; i < 12000; ++i) {
    // Every sixth entry is a clip, which makes 2,000 clips and 10,000 screenshots.
    const SpotlightKind kind = i % 6 == 0 ? SpotlightKind::clip : SpotlightKind::screenshot;
    input.desired.emplace_back(SpotlightKindInfo::uniqueID(kind, i), kind,
                               "Title " + std::to_string(i), "Safari", "text",
                               std::vector<std::string>{"a"}, 1.7e9 + i, std::nullopt);
  }
  for (int i = 0; i < 12000; ++i) {
    const SpotlightEntry& e = input.desired[static_cast<std::size_t>(i)];
    if (i % 10 == 1) continue;  // not yet indexed
    // Of each ten entries one is missing, one has a fingerprint that differs and eight match: 21
    // is skipped, 22 is changed, 23 matches. That leaves 9,600 entries unchanged.
    input.indexed[e.uniqueID] = i % 10 == 2 ? "changed" : e.fingerprint;
  }
  // These ids replace in number the 1,200 skipped above, bringing the manifest back to 12,000
  // items.
  for (int i = 0; i < 1200; ++i) input.indexed["kelvo.shot.old" + std::to_string(i)] = "stale";
  return input;
}

void BM_SpotlightPlan12000(benchmark::State& state) {
  const PlanInput input = planInput();
  const std::set<SpotlightKind> enabled = {SpotlightKind::screenshot, SpotlightKind::clip};
  for (auto _ : state) {
    SpotlightPlan plan = SpotlightPlanner::plan(input.desired, input.indexed, enabled);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_SpotlightPlan12000)->Unit(benchmark::kMillisecond);

void BM_SpotlightApplied12000(benchmark::State& state) {
  const PlanInput input = planInput();
  const std::set<SpotlightKind> enabled = {SpotlightKind::screenshot, SpotlightKind::clip};
  // Planned once outside the loop, so only applying is timed. Both inputs are const, and every
  // pass starts from the same manifest.
  const SpotlightPlan plan = SpotlightPlanner::plan(input.desired, input.indexed, enabled);
  for (auto _ : state) {
    SpotlightItems items = SpotlightPlanner::applied(plan, input.indexed);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_SpotlightApplied12000)->Unit(benchmark::kMillisecond);

SpotlightManifest manifest12000() {
  SpotlightManifest manifest;
  for (int i = 0; i < 12000; ++i) {
    manifest.items[SpotlightKindInfo::uniqueID(SpotlightKind::screenshot, i)] =
        "0123456789abcdef01234567";
  }
  return manifest;
}

void BM_SpotlightManifestSave12000(benchmark::State& state) {
  IntentsBenchFolder folder;
  const SpotlightManifest manifest = manifest12000();
  // Declared after the folder, so it is gone before the folder is removed.
  SpotlightManifestFile file(folder.file("spotlight.json"));
  for (auto _ : state) {
    if (!file.save(manifest, 1.7e9)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SpotlightManifestSave12000)->Unit(benchmark::kMillisecond);

void BM_SpotlightManifestLoad12000(benchmark::State& state) {
  IntentsBenchFolder folder;
  const std::string path = folder.file("spotlight.json");
  // Without a saved file there would be nothing to load, so a failure here ends the process
  // instead of timing failed loads.
  if (!SpotlightManifestFile(path).save(manifest12000(), 1.7e9)) std::abort();
  for (auto _ : state) {
    auto loaded = SpotlightManifest::load(path);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_SpotlightManifestLoad12000)->Unit(benchmark::kMillisecond);

// The index of 50,000 screenshots, each with 40 words of text; no screenshot holds all six
// query terms together, so the query falls back to one search per term.
std::shared_ptr<ScreenshotStore> index50000(const std::string& path) {
  // Has to be asked before the store is opened on this path, since opening a database can create
  // its file.
  const bool reuse = std::filesystem::exists(path);
  auto store = std::make_shared<ScreenshotStore>(path);
  // The row count is checked as well, so a file that merely exists is not taken for the finished
  // index.
  if (reuse && store->count() == 50000) return store;
  std::mt19937 rng(3);
  // Starts past the 15 leading words, so the filler never contains a query term, and the two
  // appended to each row are its only ones.
  std::uniform_int_distribution<std::size_t> pick(15, vocabulary().size() - 1);
  // These must stay the words of the query in BM_IntentSixTermFallback50000.
  const std::vector<std::string> terms = {"invoice", "acme", "march", "report", "deploy", "budget"};
  for (int i = 0; i < 50000; ++i) {
    ScreenshotRecord r("/shots/" + std::to_string(i) + ".png", std::to_string(i) + ".png",
                       1.7e9 + i, 1.7e9 + i);
    std::string words;
    for (int w = 0; w < 40; ++w) words += vocabulary()[pick(rng)] + " ";
    // Two of the six terms each, never all six.
    words +=
        terms[static_cast<std::size_t>(i) % 6] + " " + terms[(static_cast<std::size_t>(i) + 1) % 6];
    // Row 5, for example, ends in "budget invoice". Each term lands in two of every six rows,
    // about 16,667 rows, so every single-term search has many matches to deal with.
    r.ocrText = words;
    store->insert(r);
  }
  return store;
}

void BM_IntentSixTermFallback50000(benchmark::State& state) {
  // Stays null when the index is to be kept, so nothing deletes it. Otherwise its place ahead of
  // the store means that the database is closed before its folder is removed.
  std::unique_ptr<IntentsBenchFolder> folder;
  std::string path;
  if (const char* kept = std::getenv("KELVO_BENCH_DIR")) {
    path = std::string(kept) + "/intents-index-50000.sqlite";
  } else {
    folder = std::make_unique<IntentsBenchFolder>();
    path = folder->file("kelvo.sqlite");
  }
  // The library may call this function several times while it settles on an iteration count. With
  // a temporary folder each call builds the index again; a kept one is built once and then reused.
  auto store = index50000(path);
  const IntentDirectory directory(store, nullptr, "en_US", calendar::TimeZone::utc());
  for (auto _ : state) {
    auto found = directory.screenshots("invoice acme march report deploy budget", 20);
    // No row holds all six terms, so a full page of 20 can only come from the per-term searches. A
    // shorter result would mean that something else was being timed.
    if (found.size() != 20) state.SkipWithError("the fallback found too little");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_IntentSixTermFallback50000)->Unit(benchmark::kMillisecond);

}  // namespace
