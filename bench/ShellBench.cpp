// The application shell's stores at the sizes they reach: a lenient list of 100,000 records
// against nlohmann-json's own strict decode of the same text (goal: at most 2x), the system
// journal saved and loaded with 1,000 entries, and a settings file of 1,000 keys exported and
// read back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LossyDecoding.h"
#include "Ship/SettingsArchive.h"
#include "SystemJournal.h"

namespace {

// Times JSON and settings code on generated inputs that are built before each timed loop, so only
// the library calls inside the loop count. The two array benchmarks decode one shared text into
// this struct, one through the lenient decoder and one through nlohmann-json. The journal
// benchmarks work on a real file in a temporary folder that each creates and removes, while the
// settings benchmarks stay in memory.
struct Record {
  std::string name;
  std::string target;
  int count = 0;
  double weight = 0;
  bool enabled = false;
};

// Found by argument-dependent lookup, so it has to keep this name and stay in the namespace of
// Record. at() throws on a missing key and get_to() on a wrong type, so one bad record makes the
// strict decode fail as a whole.
void from_json(const nlohmann::json& json, Record& record) {
  json.at("name").get_to(record.name);
  json.at("target").get_to(record.target);
  json.at("count").get_to(record.count);
  json.at("weight").get_to(record.weight);
  json.at("enabled").get_to(record.enabled);
}

const std::string& records100k() {
  // Built on the first call and kept for the process, so both array benchmarks parse the same
  // bytes and their times can be compared.
  static const std::string text = [] {
    nlohmann::json array = nlohmann::json::array();
    for (int i = 0; i < 100'000; ++i) {
      // Each record has all five keys with the right types. Record 100, for example, gets the
      // target "com.example.app3" (100 % 97), the weight 25.0 and enabled false (100 % 3 is 1).
      array.push_back({{"name", "record " + std::to_string(i)},
                       {"target", "com.example.app" + std::to_string(i % 97)},
                       {"count", i},
                       {"weight", i * 0.25},
                       {"enabled", i % 3 == 0}});
    }
    return array.dump();
  }();
  return text;
}

void BM_LossyDecodingArray100k(benchmark::State& state) {
  const std::string& text = records100k();
  for (auto _ : state) {
    auto result = kelvo::LossyDecoding::array<Record>(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LossyDecodingArray100k)->Unit(benchmark::kMillisecond);

void BM_PlainNlohmannArray100k(benchmark::State& state) {
  const std::string& text = records100k();
  for (auto _ : state) {
    // Times both halves: parsing into a JSON tree, then converting each element through from_json.
    auto result = nlohmann::json::parse(text).get<std::vector<Record>>();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainNlohmannArray100k)->Unit(benchmark::kMillisecond);

std::string scratchFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kelvo-shell-bench").string() + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so afterwards pattern itself is the
  // new folder's path. On failure the result is an empty string.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

kelvo::SystemJournal journal1000() {
  kelvo::SystemJournal journal;
  for (int i = 0; i < 1000; ++i) {
    // Kinds cycle through the first four, and only odd entries carry an applied value. Entry 5 has
    // kind index 1, "target 5", "applied" and the time 1772439305.
    journal.entries.push_back(
        kelvo::SystemChange{kelvo::allSystemChangeKinds[static_cast<std::size_t>(i % 4)],
                            "target " + std::to_string(i), "original value " + std::to_string(i),
                            i % 2 ? std::optional<std::string>("applied") : std::nullopt,
                            "boot-session-1", 1772439300.0 + i});
  }
  return journal;
}

void BM_SystemJournalSave1000(benchmark::State& state) {
  const std::string folder = scratchFolder();
  kelvo::SystemJournalFile file(folder + "/journal.json");
  const kelvo::SystemJournal journal = journal1000();
  for (auto _ : state) {
    // Each save also reads and decodes the file it replaces, to keep it when unreadable.
    if (!file.save(journal)) state.SkipWithError("save failed");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SystemJournalSave1000)->Unit(benchmark::kMillisecond);

void BM_SystemJournalLoad1000(benchmark::State& state) {
  const std::string folder = scratchFolder();
  kelvo::SystemJournalFile file(folder + "/journal.json");
  if (!file.save(journal1000())) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto journal = file.load();
    // Comparing the count shows that a load gave back every entry, so a load that lost some isn't
    // timed as a good one.
    if (journal.entries.size() != 1000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(journal);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SystemJournalLoad1000)->Unit(benchmark::kMillisecond);

kelvo::plist::Dictionary preferences1000() {
  kelvo::plist::Dictionary values;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "feature" + std::to_string(i) + ".setting";
    // Spreads the keys evenly, 200 to each value type. In the first case i is a multiple of 5, so
    // i % 2 still alternates: 0 gives true, 5 false, 10 true.
    switch (i % 5) {
      case 0:
        values.emplace(key, kelvo::plist::Value{i % 2 == 0});
        break;
      case 1:
        values.emplace(key,
                       kelvo::plist::Value{kelvo::plist::Integer{static_cast<std::uint64_t>(i)}});
        break;
      case 2:
        values.emplace(key, kelvo::plist::Value{std::string("some text value ") + key});
        break;
      case 3:
        values.emplace(key, kelvo::plist::Value{kelvo::plist::Date{1738314900.25 + i}});
        break;
      default:
        values.emplace(key, kelvo::plist::Value{kelvo::plist::Array{
                                kelvo::plist::Value{1.5},
                                kelvo::plist::Value{kelvo::plist::Data{std::string(16, 'x')}}}});
    }
  }
  return values;
}

void BM_SettingsExport1000(benchmark::State& state) {
  const auto preferences = preferences1000();
  for (auto _ : state) {
    // Building the archive and encoding it are timed together.
    auto bytes = kelvo::SettingsArchive::make(preferences, "1.0", 1738314900).encoded();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SettingsExport1000)->Unit(benchmark::kMillisecond);

void BM_SettingsImport1000(benchmark::State& state) {
  // Encoded once up front, leaving decode() and importable() as the timed work.
  const auto bytes = *kelvo::SettingsArchive::make(preferences1000(), "1.0", 1738314900).encoded();
  for (auto _ : state) {
    auto decoded = kelvo::SettingsArchive::decode(bytes);
    if (!decoded.archive) state.SkipWithError("decode failed");
    auto values = decoded.archive->importable();
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_SettingsImport1000)->Unit(benchmark::kMillisecond);

// One setting value that is an object of `range(0)` keys, written and read back: the time per
// key must stay flat as the object grows.
void BM_SettingValueWideObjectRoundTrip(benchmark::State& state) {
  kelvo::SettingValue::Dictionary wide;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    wide.emplace("key" + std::to_string(i), kelvo::SettingValue::intValue(i));
  }
  const auto value = kelvo::SettingValue::dict(std::move(wide));
  for (auto _ : state) {
    auto back = kelvo::SettingValue::fromJson(*value.toJson());
    if (!back) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(back);
  }
  // Counts keys as items, so a flat cost per key shows as the same items per second at each size.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Each size is four times the one before: linear work takes about 4 times as long per step,
// quadratic work about 16 times.
BENCHMARK(BM_SettingValueWideObjectRoundTrip)
    ->Arg(25'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
