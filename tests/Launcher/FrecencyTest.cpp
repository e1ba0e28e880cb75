/*
 * Checks the record of what a user picks and the ranking drawn from it. The model keeps a count,
 * recent visits and typed queries for each identifier; frecency weighs visits by age, and boost
 * turns that and matching queries into a factor. The store wraps a model with a file and a clock:
 * it loads what is there, writes after a pick and sets a damaged file aside before replacing it.
 * Times are passed in or come from the injected clock, so ages and file names are exact.
 */
#include "Launcher/Frecency.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr Date kNow = 1'800'000'000;  // 2027-01-15T08:00:00Z
constexpr Date kDay = 86400;

// The visits weigh 10 at a hundred days, 100 at two days and 120 for today, 230 together.
TEST(FrecencyModelTest, FrecencyWeighsVisitsByAge) {
  FrecencyModel model;
  model.record("a", "", kNow - 100 * kDay);
  model.record("a", "", kNow - 2 * kDay);
  model.record("a", "", kNow);
  EXPECT_DOUBLE_EQ(model.frecency("a", kNow), 230);
  EXPECT_EQ(model.frecency("missing", kNow), 0);

  struct Age {
    double days;
    double weight;
  };
  // Each boundary belongs to the older band: 0.99 days weighs 120 and exactly 1 day weighs 100,
  // and 89.99 days weighs 30 where 90 weighs 10. A visit in the future, as after a clock change,
  // counts as today's.
  for (Age age : {Age{-3, 120}, Age{0.99, 120}, Age{1, 100}, Age{3.99, 100}, Age{4, 70},
                  Age{14, 50}, Age{31, 30}, Age{89.99, 30}, Age{90, 10}, Age{4000, 10}}) {
    FrecencyModel one;
    one.record("x", "", kNow - age.days * kDay);
    EXPECT_EQ(one.frecency("x", kNow), age.weight) << age.days;
  }
}

TEST(FrecencyModelTest, VisitsAndQueriesStayBounded) {
  FrecencyModel model;
  // Eleven picks against a limit of ten: count goes on to 11, while the visits are kept newest
  // first and lose the oldest, kNow itself.
  for (int i = 0; i < 11; ++i) model.record("a", "", kNow + i);
  const FrecencyEntry& entry = model.entries.at("a");
  EXPECT_EQ(entry.count, 11);
  ASSERT_EQ(entry.visits.size(), 10u);
  EXPECT_EQ(entry.visits.front(), kNow + 10);
  EXPECT_EQ(entry.visits.back(), kNow + 1);
  EXPECT_TRUE(entry.queries.empty());  // blank queries count no query

  FrecencyModel queries;
  // Fills the limit exactly with twelve queries, "b" to "m", each used once.
  for (char c = 'b'; c < 'b' + 12; ++c) queries.record("a", std::string(1, c), kNow);
  queries.record("a", "a", kNow);  // the thirteenth: "b" sorts first among the equals and goes
  const auto& kept = queries.entries.at("a").queries;
  EXPECT_EQ(kept.size(), 12u);
  EXPECT_FALSE(kept.contains("b"));
  EXPECT_TRUE(kept.contains("a"));

  FrecencyModel folded;
  folded.record("s", "Safari ", kNow);
  folded.record("s", "safari", kNow);
  folded.record("s", "ＳＡＦＡＲＩ", kNow);
  // Trailing space, case and full-width letters are folded away, so three spellings share one key
  // and their uses add up.
  EXPECT_EQ(folded.entries.at("s").queries, (std::map<std::string, std::int64_t>{{"safari", 3}}));

  FrecencyModel full;
  // Counters stop at the largest value, because adding one to it would overflow a signed integer,
  // which is undefined in C++.
  full.entries["a"].count = std::numeric_limits<std::int64_t>::max();
  full.entries["a"].queries["q"] = std::numeric_limits<std::int64_t>::max();
  full.record("a", "q", kNow);
  EXPECT_EQ(full.entries.at("a").count, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(full.entries.at("a").queries.at("q"), std::numeric_limits<std::int64_t>::max());
}

TEST(FrecencyModelTest, BoostFollowsFrecencyAndQueries) {
  // Frecency 100: one visit of weight 100 (two days old), count 1.
  FrecencyModel hundred;
  hundred.record("a", "other", kNow - 2 * kDay);
  // The visit part is 1 + 0.12 * log2(1 + frecency / 100). A frecency of 100 gives log2(2) = 1 and
  // so 1.12; the query "other" does not match "xyz" and adds nothing.
  EXPECT_NEAR(hundred.boost("a", "xyz", kNow), 1.12, 1e-12);

  // Frecency 360: three visits today.
  FrecencyModel model;
  for (int i = 0; i < 3; ++i) model.record("a", "", kNow);
  EXPECT_NEAR(model.boost("a", "saf", kNow), 1.2641960633, 1e-9);  // python3 1+0.12*log2(4.6)
  FrecencyModel withQuery;
  for (int i = 0; i < 2; ++i) withQuery.record("a", "", kNow);
  withQuery.record("a", "Safari", kNow);
  // One earlier pick under exactly this query adds 0.15 * log2(3), about 0.238. When the typed
  // text is just the beginning of that query, as on the next line, it adds 0.15 * log2(2) = 0.15.
  EXPECT_NEAR(withQuery.boost("a", "safari", kNow), 1.2641960633 + 0.15 * std::log2(3), 1e-9);
  EXPECT_NEAR(withQuery.boost("a", "saf", kNow), 1.2641960633 + 0.15 * std::log2(2), 1e-9);
  EXPECT_NEAR(withQuery.boost("a", "  ", kNow), 1.2641960633, 1e-9);
  // An identifier without a record gets exactly 1, whatever was typed.
  EXPECT_EQ(withQuery.boost("missing", "safari", kNow), 1);

  // A typed prefix that ends inside a character does not count as the beginning.
  FrecencyModel devanagari;
  devanagari.record("d", "\u0915\u093F", kNow);
  // "zz" matches no recorded query, so this is the boost from the visit alone, and the prefix
  // below must not raise it.
  double base = devanagari.boost("d", "zz", kNow);
  EXPECT_EQ(devanagari.boost("d", "\u0915", kNow), base);
}

TEST(FrecencyModelTest, TopRanksByFrecencyThenIdentifier) {
  FrecencyModel model;
  model.record("b", "", kNow);
  model.record("a", "", kNow);
  model.record("c", "", kNow);
  model.record("c", "", kNow);
  model.entries["empty"] = FrecencyEntry{};
  // "c" leads with 240 from two visits; "a" and "b" tie at 120 and go by identifier. The entry
  // without visits is left out although the limit has room for it.
  EXPECT_EQ(model.top(10, kNow), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(model.top(2, kNow), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(model.top(0, kNow).empty());
  EXPECT_TRUE(model.top(-1, kNow).empty());
}

// Reads the bytes unchanged, so a damaged file can be compared exactly. A file that cannot be
// opened reads as empty.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FrecencyStoreTest, WritesAPrivateFileOthersCanRead) {
  test::TempDir dir;
  // Neither directory exists yet, so the store has to create them before its first write.
  std::string path = dir.file("Kelvo/sub/frecency.json");
  // The fraction shows that visits are cut to whole seconds: the model read back below is compared
  // with one recorded at kNow.
  Date clock = kNow + 0.75;
  {
    FrecencyStore store(path, [&] { return clock; });
    store.record("com.apple.Safari", "Saf");
    store.record("app \"quoted\"", "");
  }
  struct ::stat st {};
  ASSERT_EQ(::stat(dir.file("Kelvo/sub").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. Directory and file are open to
  // their owner alone, since the file shows what was picked and typed.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Python reads it back: sorted keys at every level, whole-second UTC dates.
  test::RunResult result = test::run(
      {"python3", "-c",
       "import json,sys,datetime\n"
       "raw=open(sys.argv[1]).read()\n"
       "d=json.loads(raw)\n"
       "assert json.dumps(d,sort_keys=True,indent=2)==json.dumps(d,indent=2), 'keys unsorted'\n"
       "e=d['entries']['com.apple.Safari']\n"
       "v=datetime.datetime.strptime(e['visits'][0],'%Y-%m-%dT%H:%M:%SZ')\n"
       "print(e['count'], e['queries'], int(v.replace(tzinfo=datetime.timezone.utc).timestamp()))",
       path});
  ASSERT_EQ(result.status, 0) << result.err;
  // The query comes back as "saf" because it is folded before it is stored, and the date agrees
  // with kNow when Python reads it as UTC.
  EXPECT_EQ(result.out, "1 {'saf': 1} 1800000000\n");

  FrecencyStore reread(path, [&] { return clock; });
  FrecencyModel expected;
  expected.record("com.apple.Safari", "Saf", kNow);
  expected.record("app \"quoted\"", "", kNow);
  EXPECT_EQ(reread.snapshot(), expected);
}

TEST(FrecencyStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstWrite) {
  struct Damage {
    const char* name;
    std::string bytes;
  };
  // Each text fails at a different depth: broken JSON, an entry without its queries, a date that
  // is a word, and a date with a fraction of a second, which the strict form does not allow.
  const std::vector<Damage> damages = {
      {"not JSON", "{\"entries\": "},
      {"missing key", R"({"entries": {"a": {"count": 1, "visits": []}}})"},
      {"date form", R"({"entries": {"a": {"count": 1, "queries": {}, "visits": ["yesterday"]}}})"},
      {"fraction",
       R"({"entries": {"a": {"count": 1, "queries": {}, "visits": ["2027-01-15T08:00:00.5Z"]}}})"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    test::TempDir dir;
    std::string path = dir.file("frecency.json");
    files::writeFileAtomically(path, damage.bytes);
    FrecencyStore store(path, [] { return kNow; });
    EXPECT_TRUE(store.snapshot().entries.empty());
    EXPECT_EQ(readAll(path), damage.bytes);  // reading alone leaves it untouched
    store.record("b", "");
    // The suffix is the store's clock in UTC, so kNow gives 20270115T080000. The damaged bytes
    // survive the pick in full, under the new name.
    EXPECT_EQ(readAll(path + ".corrupt-20270115T080000"), damage.bytes);
    // A second store on the same path sees just the one pick: the damaged file contributed nothing
    // and the new one is readable.
    EXPECT_EQ(FrecencyStore(path).snapshot().entries.size(), 1u);
    store.record("c", "");  // only the first write moves a file aside
    // The file, its copy, and the lock of the open store.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
  }

  // A file over the size cap is never read, and moved aside like any other.
  test::TempDir dir;
  std::string path = dir.file("frecency.json");
  files::writeFileAtomically(path, "{}");
  // One byte over the cap is the smallest size that must be refused.
  std::filesystem::resize_file(path, LauncherFiles::kMaxFileBytes + 1);
  FrecencyStore store(path, [] { return kNow; });
  store.record("a", "");
  EXPECT_EQ(std::filesystem::file_size(path + ".corrupt-20270115T080000"),
            LauncherFiles::kMaxFileBytes + 1);

  // Something that is not a regular file is left where it is.
  test::TempDir folderDir;
  std::string folder = folderDir.file("frecency.json");
  std::filesystem::create_directory(folder);
  FrecencyStore onFolder(folder, [] { return kNow; });
  // The pick cannot be saved, because a directory stands at the path, yet it must not throw and
  // stays in memory, as the snapshot shows.
  onFolder.record("a", "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(onFolder.snapshot().entries.size(), 1u);
}

TEST(FrecencyStoreTest, ConcurrentPicksLeaveTheNewestModelOnDisk) {
  test::TempDir dir;
  std::string path = dir.file("frecency.json");
  std::atomic<int> tick{0};
  // Each reading of the clock is a second later than the one before, so visits differ and a stale
  // file cannot equal the final model by chance. The counter is atomic because picks on several
  // threads read the clock.
  FrecencyStore store(path, [&] { return kNow + tick++; });
  std::vector<std::thread> threads;
  // Four threads of 100 picks: the races that matter are those of the last saves, which a
  // longer run does not make likelier (8 threads of 500 caught an unordered writer no more
  // often), while each pick rewrites and syncs the file and more costs seconds.
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them through the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // The remainder maps the picks of all threads onto the same 13 identifiers, so they
        // compete for the same entries.
        store.record("item" + std::to_string((t * 7 + i) % 13), "q" + std::to_string(i % 20));
        // Mixes in reads, so that boost runs while other threads are changing the model.
        if (i % 25 == 0) store.boost("item1", "q");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  FrecencyModel final = store.snapshot();
  // Counts are summed because visits are capped at ten per entry; 4 threads of 100 picks must give
  // 400, or an update was lost.
  std::int64_t total = 0;
  for (const auto& [id, entry] : final.entries) total += entry.count;
  EXPECT_EQ(total, 400);
  // The file must hold the final model. If an older save could finish after a newer one, memory
  // would be right but the file would lack the last picks.
  EXPECT_EQ(decodeFrecency(readAll(path)), final);
}

}  // namespace
}  // namespace kelvo
