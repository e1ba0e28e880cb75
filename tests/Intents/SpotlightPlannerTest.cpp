/*
 * Checks the planner as a step from the desired entries, the indexed map of key to fingerprint and
 * the enabled kinds to a plan of upserts, single deletions and whole-domain deletions. A plan then
 * goes through applied, which returns the map as it stands afterwards, and that map is the input
 * of the next plan. The manifest tests take the same kind of map through real files in a temporary
 * folder, covering what loads, what is refused and how a save treats whatever already stands at
 * the path.
 */
#include "Intents/SpotlightPlanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Kinds = std::set<SpotlightKind>;

// Any identifier without the clip prefix becomes a screenshot. All fields but the identifier and
// title are fixed, so a test can build an equal entry again later and compare its fingerprint.
SpotlightEntry entry(const std::string& id, const std::string& title = "t") {
  const SpotlightKind kind =
      id.starts_with("kelvo.clip.") ? SpotlightKind::clip : SpotlightKind::screenshot;
  return SpotlightEntry(id, kind, title, "s", "x", {}, 1700000000, std::nullopt);
}

// Keeps the order of the plan, so comparisons with the result check the order of the upserts as
// well as their number.
std::vector<std::string> upsertIDs(const SpotlightPlan& plan) {
  std::vector<std::string> ids;
  for (const auto& e : plan.upserts) ids.push_back(e.uniqueID);
  return ids;
}

const Kinds kBoth = {SpotlightKind::screenshot, SpotlightKind::clip};

TEST(SpotlightPlannerTest, CasesOfThePlan) {
  const std::vector<SpotlightEntry> desired = {entry("kelvo.shot.2"), entry("kelvo.shot.1"),
                                               entry("kelvo.clip.3")};
  // With nothing indexed, each desired entry is upserted in the order given: shot.2 stays before
  // shot.1, unlike deletions, which are sorted.
  SpotlightPlan fresh = SpotlightPlanner::plan(desired, {}, kBoth);
  EXPECT_EQ(upsertIDs(fresh),
            (std::vector<std::string>{"kelvo.shot.2", "kelvo.shot.1", "kelvo.clip.3"}));
  EXPECT_TRUE(fresh.deletions.empty());
  EXPECT_TRUE(fresh.domainDeletions.empty());

  const SpotlightEntry one = entry("kelvo.shot.1");
  const std::vector<SpotlightEntry> onlyOne = {one};
  // Three keys with three outcomes while clips are switched off: shot.1 has the current
  // fingerprint and is left alone, clip.2 goes with its whole domain and is not listed by key, and
  // misc.9 belongs to neither kind, so only a deletion by key can remove it.
  SpotlightItems indexed = {
      {"kelvo.shot.1", one.fingerprint}, {"kelvo.clip.2", "x"}, {"misc.9", "y"}};
  SpotlightPlan p = SpotlightPlanner::plan(onlyOne, indexed, {SpotlightKind::screenshot});
  EXPECT_TRUE(p.upserts.empty());
  EXPECT_EQ(p.deletions, std::vector<std::string>{"misc.9"});
  EXPECT_EQ(p.domainDeletions, std::vector<std::string>{"app.kelvo.Kelvo.clips"});

  // The key is still indexed but its fingerprint differs, so presence alone must not count as up
  // to date.
  indexed["kelvo.shot.1"] = "000000000000000000000000";
  p = SpotlightPlanner::plan(onlyOne, indexed, {SpotlightKind::screenshot});
  EXPECT_EQ(upsertIDs(p), std::vector<std::string>{"kelvo.shot.1"});

  // Privacy mode: both domains go, only keys of neither kind are deleted one by one.
  const SpotlightItems both = {
      {"kelvo.shot.1", "a"}, {"kelvo.clip.2", "b"}, {"misc.9", "c"}, {"kelvo.shot.x", "d"}};
  p = SpotlightPlanner::plan({}, both, {});
  // The order of the domains is part of the result: screenshots come before clips.
  EXPECT_EQ(p.domainDeletions,
            (std::vector<std::string>{"app.kelvo.Kelvo.screenshots", "app.kelvo.Kelvo.clips"}));
  EXPECT_EQ(p.deletions, std::vector<std::string>{"misc.9"});
  // A switched-off kind with nothing indexed gives no domain deletion.
  p = SpotlightPlanner::plan({}, {{"kelvo.shot.1", "a"}}, {SpotlightKind::screenshot});
  EXPECT_TRUE(p.domainDeletions.empty());
  // The kind is enabled but the entry is no longer desired, so it goes by key; removing the domain
  // would also take entries of that kind that should stay.
  EXPECT_EQ(p.deletions, std::vector<std::string>{"kelvo.shot.1"});
  EXPECT_TRUE(SpotlightPlanner::plan({}, {}, {}).isEmpty());

  // Deletions in text order, not numeric; "kelvo.shot.x" counts as a screenshot key.
  p = SpotlightPlanner::plan(
      {}, {{"kelvo.shot.9", "a"}, {"kelvo.shot.10", "b"}, {"kelvo.shot.x", "c"}}, kBoth);
  // The first differing character decides: "1" is less than "9", which puts shot.10 before shot.9.
  EXPECT_EQ(p.deletions,
            (std::vector<std::string>{"kelvo.shot.10", "kelvo.shot.9", "kelvo.shot.x"}));
  p = SpotlightPlanner::plan({}, {{"kelvo.shot.x", "c"}}, {SpotlightKind::clip});
  // The domain deletion already covers this key, so it must not be listed a second time.
  EXPECT_TRUE(p.deletions.empty());
  EXPECT_EQ(p.domainDeletions, std::vector<std::string>{"app.kelvo.Kelvo.screenshots"});

  // A desired entry of a switched-off kind is still upserted.
  const std::vector<SpotlightEntry> clipOnly = {entry("kelvo.clip.5")};
  p = SpotlightPlanner::plan(clipOnly, {}, {SpotlightKind::screenshot});
  EXPECT_EQ(upsertIDs(p), std::vector<std::string>{"kelvo.clip.5"});
}

TEST(SpotlightPlannerTest, DeletionsSortByComposedText) {
  // "é" precomposed (U+00E9) and decomposed ("e" U+0301) sort as the same character, after "f".
  const SpotlightItems indexed = {{"x\u00E9b", "1"}, {"xe\u0301a", "2"}, {"xf", "3"}, {"xZ", "4"}};
  SpotlightPlan p = SpotlightPlanner::plan({}, indexed, kBoth);
  // "Z" is less than "f" because case is not folded. Comparing raw bytes would put the decomposed
  // form before "xf", since it begins with a plain "e". With both forms taken as one character,
  // the next letter decides, and "a" comes before "b".
  EXPECT_EQ(p.deletions, (std::vector<std::string>{"xZ", "xf", "xe\u0301a", "x\u00E9b"}));
}

TEST(SpotlightPlannerTest, Applied) {
  const SpotlightItems items = {
      {"kelvo.clip.1", "a"}, {"kelvo.clip.2", "b"}, {"kelvo.shot.1", "c"}, {"misc", "d"}};
  SpotlightPlan p;
  // Domains have to be removed before upserts are added: clip.1 and clip.2 disappear, yet the new
  // clip.5 of the same domain survives. A domain with no matching keys changes nothing.
  p.domainDeletions = {"app.kelvo.Kelvo.clips", "app.kelvo.Kelvo.nothing"};
  // Two upserts share one identifier; the map holds one fingerprint per key, and the later entry
  // wins.
  p.upserts = {entry("kelvo.clip.5", "first"), entry("kelvo.clip.5", "second")};
  p.deletions = {"absent"};
  SpotlightItems after = SpotlightPlanner::applied(p, items);
  EXPECT_EQ(after, (SpotlightItems{{"kelvo.shot.1", "c"},
                                   {"misc", "d"},
                                   {"kelvo.clip.5", entry("kelvo.clip.5", "second").fingerprint}}));
  SpotlightPlan onlyAbsent;
  onlyAbsent.deletions = {"absent"};
  EXPECT_EQ(SpotlightPlanner::applied(onlyAbsent, items), items);
}

// Plan, apply, plan again: nothing is left to do when the desired identifiers are distinct and
// of enabled kinds; a desired entry of a switched-off kind gets its domain removed next time.
TEST(SpotlightPlannerTest, PlanningAgainAfterApplyingIsEmpty) {
  // The fixed seed makes the generator repeat its sequence, so a failing round can be run again.
  std::mt19937 rng(17111);
  // Serves both as list length and as identifier number. The narrow range makes desired and
  // indexed keys meet often, so updates and deletions occur along with plain additions.
  std::uniform_int_distribution<int> small(0, 40);
  // Three values, not two: as a condition it holds for 1 and 2, about two times in three, and
  // below it also picks one of three key forms.
  std::uniform_int_distribution<int> coin(0, 2);
  for (int round = 0; round < 200; ++round) {
    Kinds enabled;
    if (coin(rng)) enabled.insert(SpotlightKind::screenshot);
    if (coin(rng)) enabled.insert(SpotlightKind::clip);
    SpotlightItems indexed;
    for (int i = small(rng); i > 0; --i) {
      const int pick = coin(rng);
      const std::string key = pick == 0   ? "kelvo.shot." + std::to_string(small(rng))
                              : pick == 1 ? "kelvo.clip." + std::to_string(small(rng))
                                          : "other." + std::to_string(small(rng));
      indexed[key] = std::to_string(coin(rng));
    }
    std::vector<SpotlightEntry> desired;
    std::set<std::string> seen;
    for (int i = small(rng); i > 0; --i) {
      const bool shot = coin(rng) != 0;
      const SpotlightKind kind = shot ? SpotlightKind::screenshot : SpotlightKind::clip;
      // Entries of a switched-off kind would be upserted by the first plan and have their domain
      // removed by the second, so the second plan would not be empty. The case after the loop
      // covers them.
      if (!enabled.count(kind)) continue;
      const std::string id = SpotlightKindInfo::uniqueID(kind, small(rng));
      // insert reports false for an identifier already taken. Of two entries with one identifier,
      // applied keeps a single fingerprint, so the other could look outdated in the next plan.
      if (!seen.insert(id).second) continue;
      desired.push_back(entry(id, std::to_string(coin(rng))));
    }
    SpotlightPlan first = SpotlightPlanner::plan(desired, indexed, enabled);
    SpotlightItems after = SpotlightPlanner::applied(first, indexed);
    EXPECT_TRUE(SpotlightPlanner::plan(desired, after, enabled).isEmpty()) << round;
  }

  // The first plan upserts clip.5 and applied records it. The second then finds an indexed key of
  // a switched-off kind and removes the clips domain, with no upsert because the fingerprint
  // matches.
  const std::vector<SpotlightEntry> offKind = {entry("kelvo.clip.5")};
  const Kinds shotsOnly = {SpotlightKind::screenshot};
  SpotlightPlan first = SpotlightPlanner::plan(offKind, {}, shotsOnly);
  SpotlightPlan second =
      SpotlightPlanner::plan(offKind, SpotlightPlanner::applied(first, {}), shotsOnly);
  EXPECT_TRUE(second.upserts.empty());
  EXPECT_EQ(second.domainDeletions, std::vector<std::string>{"app.kelvo.Kelvo.clips"});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller loads it. Opening also empties an existing file, which lets the table below reuse one
// path.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SpotlightManifestTest, LoadTable) {
  test::TempDir dir;
  const std::string path = dir.file("manifest.json");
  EXPECT_FALSE(SpotlightManifest::load(path));
  struct Case {
    const char* text;
    // No value means that the text must not load; the item count is then not looked at.
    std::optional<std::int64_t> version;
    std::size_t items = 0;
  };
  // Both members are required, the version as an integer and the items as an object of strings.
  // Unknown members are ignored, the order of members is free, and version 7 loads as 7, so the
  // caller sees the number as stored.
  const Case cases[] = {
      {"{}", std::nullopt},
      {"{\"items\":{}}", std::nullopt},
      {"{\"version\":1}", std::nullopt},
      {"{\"version\":\"1\",\"items\":{}}", std::nullopt},
      {"{\"version\":1,\"items\":[]}", std::nullopt},
      {"{\"version\":1,\"items\":{\"a\":1}}", std::nullopt},
      {"{\"version\":null,\"items\":{}}", std::nullopt},
      {"{\"version\":1.5,\"items\":{}}", std::nullopt},
      {"[]", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"{\"version\":1,\"items\":{},\"note\":\"x\"}", 1},
      {"{\"version\":7,\"items\":{}}", 7},
      {"{\"items\":{\"kelvo.shot.1\":\"ab\",\"misc\":\"\"},\"version\":1}", 1, 2},
  };
  for (const Case& c : cases) {
    writeBytes(path, c.text);
    auto loaded = SpotlightManifest::load(path);
    // Has to stop the test on a mismatch, because the next lines read the expected version
    // whenever something was loaded.
    ASSERT_EQ(loaded.has_value(), c.version.has_value()) << c.text;
    if (loaded) {
      EXPECT_EQ(loaded->version, *c.version) << c.text;
      EXPECT_EQ(loaded->items.size(), c.items) << c.text;
    }
    EXPECT_EQ(SpotlightManifest::parse(c.text), loaded) << c.text;
  }
}

TEST(SpotlightManifestTest, SaveWritesOwnerOnlyAndReadsBack) {
  test::TempDir dir;
  const std::string path = dir.file("manifest.json");
  const SpotlightManifest manifest({{"kelvo.shot.42", "0123456789abcdef01234567"},
                                    {"kelvo.clip.-3", "fedcba9876543210fedcba98"}});
  // The second argument is a time in seconds that is used to name a file moved aside. Nothing
  // exists at the path yet, so zero will do.
  ASSERT_TRUE(SpotlightManifestFile(path).save(manifest, 0));
  struct ::stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the set-user, set-group and sticky bits too, so the comparison fails if one of
  // those is set.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(SpotlightManifest::load(path), manifest);
  // Compact: no line breaks or indentation.
  const std::string written = *files::readFile(path, 1 << 20);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  // No key or value here contains a colon followed by a space, so a match could only come from
  // formatting.
  EXPECT_EQ(written.find(": "), std::string::npos);

  // Python's json module reads the file as the same object.
  test::RunResult result =
      test::run({"/usr/bin/python3", "-c",
                 "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                 "print(d['version'], ','.join(sorted(k+'='+v for k,v in d['items'].items())), "
                 "sorted(d.keys()))",
                 path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "1 kelvo.clip.-3=fedcba9876543210fedcba98,kelvo.shot.42=0123456789abcdef01234567 "
            "['items', 'version']\n");

  // A folder that does not exist is not made, and nothing is written.
  EXPECT_FALSE(SpotlightManifestFile(dir.file("missing/manifest.json")).save(manifest, 0));
  EXPECT_FALSE(files::exists(dir.file("missing")));
}

TEST(SpotlightManifestTest, FifoAndOversizedFilesLoadNothing) {
  test::TempDir dir;
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Would block forever without the stat-first, non-blocking read.
  EXPECT_FALSE(SpotlightManifest::load(fifo));

  // 20 MiB of a valid manifest: refused by size before any reading.
  const std::string big = dir.file("big.json");
  std::string text = "{\"version\":1,\"items\":{\"k\":\"";
  text.append(20u << 20, 'a');
  text.append("\"}}");
  writeBytes(big, text);
  EXPECT_FALSE(SpotlightManifest::load(big));
}

// A manifest that does not load is moved aside, byte for byte, before the save replaces it.
TEST(SpotlightManifestTest, UnreadableFileIsMovedAsideBeforeSave) {
  test::TempDir dir;
  const std::string path = dir.file("manifest.json");
  // Cut off after a key, so it is not valid JSON and does not load.
  const std::string damaged = "{\"version\":1,\"items\":{\"kelvo.shot.1\":";
  writeBytes(path, damaged);
  const SpotlightManifest manifest(SpotlightItems{{"kelvo.shot.2", "abc"}});
  // 2026-01-05 12:00:00 UTC.
  SpotlightManifestFile file(path);
  ASSERT_TRUE(file.save(manifest, 1767614400.0));
  const std::string aside = path + ".corrupt-20260105T120000";
  ASSERT_TRUE(files::exists(aside));
  EXPECT_EQ(*files::readFile(aside, 1 << 20), damaged);
  EXPECT_EQ(SpotlightManifest::load(path), manifest);

  // A file that loads is replaced in place; nothing more is moved.
  ASSERT_TRUE(file.save(SpotlightManifest(SpotlightItems{}), 1767614401.0));
  EXPECT_FALSE(files::exists(path + ".corrupt-20260105T120001"));
  EXPECT_EQ(SpotlightManifest::load(path), SpotlightManifest(SpotlightItems{}));

  // A FIFO at the path is neither moved nor replaced, and the save does not block on it.
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(SpotlightManifestFile(fifo).save(manifest, 0));
  // Still a FIFO: renaming a new file over the path would have left a regular file here.
  EXPECT_EQ(files::linkStat(fifo)->type, files::FileType::fifo);
}

}  // namespace
}  // namespace kelvo
