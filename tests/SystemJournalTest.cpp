/*
 * Checks the journal that remembers system settings changed by the app so that they can be put
 * back after a crash or restart. The first tests work in memory: recording merges changes,
 * resolving drops them, and the recovery plan decides for each entry whether to restore or forget
 * it. The file tests then save and load through real temporary directories, covering the stored
 * form, links, pipes, damaged files and size limits. Across them one rule holds: a save must not
 * destroy something it could not read.
 */
#include "SystemJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using ChangeKind = SystemChangeKind;
using Restore = SystemJournal::Restore;
using Forget = SystemJournal::Forget;

// The default time equals the fixed clock below, so tests that do not care about time can leave it
// out. Passing {} for original or applied means the value is absent.
SystemChange change(ChangeKind kind, std::string target, std::optional<std::string> original,
                    std::optional<std::string> applied, std::string boot, Date at = 1772439300) {
  return SystemChange{
      kind, std::move(target), std::move(original), std::move(applied), std::move(boot), at};
}

// 2026-03-02 08:15 UTC; the clock that names moved-aside copies.
constexpr Date fixedNow = 1772439300;
// A constant clock makes the names of moved-aside copies predictable, and makes two copies collide
// on purpose.
SystemJournalFile::Clock clock() {
  return [] { return fixedNow; };
}

TEST(SystemJournal, Kinds) {
  EXPECT_EQ(title(ChangeKind::keyMapping), "Key remap");
  EXPECT_EQ(title(ChangeKind::pointerAcceleration), "Pointer acceleration");
  EXPECT_EQ(title(ChangeKind::symbolicHotKey), "macOS shortcut");
  EXPECT_EQ(title(ChangeKind::powerAssertion), "Keep awake");
  // Runs over the full list of kinds, so a new kind must fit these rules or change them here:
  // everything but the hot key is undone by a restart, and only the power assertion ends with its
  // process.
  for (ChangeKind kind : allSystemChangeKinds) {
    EXPECT_EQ(systemChangeKindFromString(toString(kind)), kind);
    EXPECT_EQ(clearedByRestart(kind), kind != ChangeKind::symbolicHotKey);
    EXPECT_EQ(endsWithProcess(kind), kind == ChangeKind::powerAssertion);
  }
  // Kind names are matched with exact case.
  EXPECT_EQ(systemChangeKindFromString("KeyMapping"), std::nullopt);
  EXPECT_EQ(change(ChangeKind::symbolicHotKey, "64", {}, {}, "S1").id(), "symbolicHotKey:64");
}

TEST(SystemJournal, Recording) {
  SystemJournal journal;
  journal.record(change(ChangeKind::keyMapping, "caps", "A", "B", "S1", 10));
  journal.record(change(ChangeKind::pointerAcceleration, "mouse", "0.5", "0", "S1", 11));
  // Same kind and target as the first record, so the two merge. The original stays "A", the value
  // from before any change, while applied, boot and time come from the newer record. Taking "B" as
  // the original would restore one of our own values.
  journal.record(change(ChangeKind::keyMapping, "caps", "B", "C", "S2", 12));
  journal.record(change(ChangeKind::symbolicHotKey, "caps", {}, "off", "S1", 13));  // another kind
  // The first record had no original, and that absence is itself the answer to keep. The "on"
  // given here must not fill it in.
  journal.record(change(ChangeKind::symbolicHotKey, "caps", "on", "off2", "S2", 14));
  // A merged entry keeps its first position, so the key mapping stays ahead of the pointer entry
  // although it was updated later.
  const std::vector<SystemChange> expected = {
      change(ChangeKind::keyMapping, "caps", "A", "C", "S2", 12),
      change(ChangeKind::pointerAcceleration, "mouse", "0.5", "0", "S1", 11),
      change(ChangeKind::symbolicHotKey, "caps", std::nullopt, "off2", "S2", 14),  // stays absent
  };
  EXPECT_EQ(journal.entries, expected);
  EXPECT_EQ(journal.entriesOf(ChangeKind::keyMapping), std::vector<SystemChange>{expected[0]});
  EXPECT_TRUE(journal.entriesOf(ChangeKind::powerAssertion).empty());
}

TEST(SystemJournal, Resolving) {
  SystemJournal journal;
  // Set directly, because recording would merge the two entries for "a" and the duplicate could
  // not be tested.
  journal.entries = {change(ChangeKind::keyMapping, "a", {}, {}, "S1"),
                     change(ChangeKind::keyMapping, "b", {}, {}, "S1"),
                     change(ChangeKind::keyMapping, "a", "x", {}, "S2"),  // added by hand
                     change(ChangeKind::pointerAcceleration, "a", {}, {}, "S1")};
  SystemJournal same = journal;
  // Neither call matches both kind and target of an entry, so the journal must come out unchanged.
  same.resolve(ChangeKind::symbolicHotKey, "a");
  same.resolve(ChangeKind::keyMapping, "c");
  EXPECT_EQ(same, journal);
  SystemJournal resolved = journal;
  // Removes both duplicates but leaves the pointer entry, which shares only the target.
  resolved.resolve(ChangeKind::keyMapping, "a");
  EXPECT_EQ(resolved.entries, (std::vector<SystemChange>{journal.entries[1], journal.entries[3]}));
  resolved.resolveAll(ChangeKind::keyMapping);
  EXPECT_EQ(resolved.entries, std::vector<SystemChange>{journal.entries[3]});
  resolved.resolveAll(ChangeKind::pointerAcceleration);
  EXPECT_TRUE(resolved.isEmpty());
}

TEST(SystemJournal, RecoveryPlan) {
  const SystemChange remapS1 = change(ChangeKind::keyMapping, "caps", "A", "B", "S1");
  const SystemChange remapS2 = change(ChangeKind::keyMapping, "fn", "A", "B", "S2");
  const SystemChange hotKeyS1 = change(ChangeKind::symbolicHotKey, "64", "on", "off", "S1");
  const SystemChange awakeS2 = change(ChangeKind::powerAssertion, "display", {}, {}, "S2");
  const SystemChange pointerS1 = change(ChangeKind::pointerAcceleration, "mouse", "1", "0", "S1");
  const SystemChange pointerS2 =
      change(ChangeKind::pointerAcceleration, "trackpad", "1", "0", "S2");
  SystemJournal journal;
  journal.entries = {remapS1, remapS2, hotKeyS1, awakeS2, pointerS1, pointerS2};
  // The plan is made for boot "S2" and keeps the journal's order. Entries from "S1" whose kind a
  // restart clears are only forgotten. The hot key outlives a restart, so it is restored even from
  // "S1". The power assertion is forgotten despite its matching boot, because it ended with the
  // process that held it.
  const std::vector<SystemJournal::Step> expected = {
      Forget{remapS1, "cleared by the restart"},
      Restore{remapS2},
      Restore{hotKeyS1},
      Forget{awakeS2, "ended with the previous run"},
      Forget{pointerS1, "cleared by the restart"},
      Restore{pointerS2},
  };
  const SystemJournal before = journal;
  EXPECT_EQ(journal.recoveryPlan("S2"), expected);
  // Planning only reads. Entries stay until they are resolved, so a crash in the middle of
  // recovery can be followed by another attempt.
  EXPECT_EQ(journal, before);
  EXPECT_TRUE(SystemJournal{}.recoveryPlan("S2").empty());
}

TEST(SystemJournalFile, FileReadByPython) {
  test::TempDir dir;
  // Neither directory exists yet. The save must create both, and the script checks that they are
  // private to the user.
  const std::string path = dir.file("state/deeper/journal.json");
  SystemJournalFile file(path, clock());
  SystemJournal journal;
  // Times are written in whole seconds, rounded down. The fraction .75 is dropped, and -0.5
  // becomes -1, one second before 1970, where cutting towards zero would give 0.
  journal.entries = {
      change(ChangeKind::keyMapping, "caps", std::nullopt, "esc", "S1", 1772439300.75),
      change(ChangeKind::symbolicHotKey, "64", "on", std::nullopt, "S1", -0.5)};
  ASSERT_TRUE(file.save(journal));
  // An independent reader checks the file. The hook sees the pairs of each object in file order
  // and fails unless the keys are sorted. The three modes printed are those of the file, its
  // directory and the directory above.
  const char* script = R"(
import json, os, stat, sys
path = sys.argv[1]
text = open(path).read()
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=sorted_pairs)
print(oct(stat.S_IMODE(os.stat(path).st_mode)), oct(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode)),
      oct(stat.S_IMODE(os.stat(os.path.dirname(os.path.dirname(path))).st_mode)))
print(json.dumps(doc, sort_keys=True))
)";
  const test::RunResult result = test::run({"python3", "-c", script, path});
  ASSERT_EQ(result.status, 0) << result.err;
  // Absent values have no key at all: the first entry lacks "original" and the second lacks
  // "applied".
  EXPECT_EQ(result.out,
            "0o600 0o700 0o700\n"
            R"({"entries": [{"applied": "esc", "at": "2026-03-02T08:15:00Z", "boot": "S1", )"
            R"("kind": "keyMapping", "target": "caps"}, {"at": "1969-12-31T23:59:59Z", )"
            R"("boot": "S1", "kind": "symbolicHotKey", "original": "on", "target": "64"}]})"
            "\n");
  // Read back whole seconds: only `at` differs from what was in memory.
  SystemJournal expected = journal;
  expected.entries[0].at = 1772439300;
  expected.entries[1].at = -1;
  EXPECT_EQ(file.load(), expected);
}

TEST(SystemJournalFile, Decoding) {
  // An explicit null and a missing key both read as absent, and an unknown key is ignored.
  const std::string good =
      R"({"entries": [{"kind": "keyMapping", "target": "caps", "original": null, "boot": "S1", )"
      R"("at": "2026-03-02T08:15:00Z", "extra": 1}]})";
  auto journal = SystemJournalFile::decode(good);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->entries, std::vector<SystemChange>{change(ChangeKind::keyMapping, "caps", {},
                                                               {}, "S1", 1772439300)});
  // Encoding again writes neither the null nor the unknown key, so a load followed by a save does
  // not preserve them.
  EXPECT_EQ(
      SystemJournalFile::encode(*journal),
      "{\n  \"entries\" : [\n    {\n      \"at\" : \"2026-03-02T08:15:00Z\",\n      \"boot\" : "
      "\"S1\",\n      \"kind\" : \"keyMapping\",\n      \"target\" : \"caps\"\n    }\n  ]\n}");
  // A single bad element makes the whole text undecodable rather than being skipped. Times must be
  // strings in whole seconds ending in Z: the fraction, the +01:00 offset and the bare number are
  // each refused.
  const std::string bad[] = {
      "",
      "[]",
      "{}",
      R"({"entries": {}})",
      R"({"entries": [{"kind": "KeyMapping", "target": "a", "boot": "S1", "at": "2026-03-02T08:15:00Z"}]})",
      R"({"entries": [{"kind": "keyMapping", "boot": "S1", "at": "2026-03-02T08:15:00Z"}]})",
      R"({"entries": [{"kind": "keyMapping", "target": "a", "boot": "S1", "at": "2026-03-02T08:15:00.5Z"}]})",
      R"({"entries": [{"kind": "keyMapping", "target": "a", "boot": "S1", "at": "2026-03-02T09:15:00+01:00"}]})",
      R"({"entries": [{"kind": "keyMapping", "target": "a", "boot": "S1", "at": 1}]})",
      R"({"entries": [{"kind": "keyMapping", "target": "a", "boot": "S1", "at": "2026-03-02T08:15:00Z", "applied": 5}]})",
  };
  for (const std::string& text : bad) EXPECT_FALSE(SystemJournalFile::decode(text)) << text;
  // An instant the file's form cannot carry is not written at all.
  SystemJournal unwritable;
  // A NaN time has no calendar date.
  unwritable.entries = {change(ChangeKind::keyMapping, "a", {}, {}, "S1", std::nan(""))};
  EXPECT_EQ(SystemJournalFile::encode(unwritable), std::nullopt);
  unwritable.entries[0].at = 1e15;  // past the year 9999
  EXPECT_EQ(SystemJournalFile::encode(unwritable), std::nullopt);
}

TEST(SystemJournalFile, EmptyJournalRemovesTheFileOrCreatesNothing) {
  test::TempDir dir;
  // The parent directory is missing too, and saving nothing must succeed without creating it.
  SystemJournalFile nowhere(dir.file("missing/journal.json"), clock());
  EXPECT_TRUE(nowhere.save({}));
  EXPECT_FALSE(files::exists(dir.file("missing")));

  SystemJournalFile file(dir.file("journal.json"), clock());
  SystemJournal journal;
  journal.record(change(ChangeKind::keyMapping, "caps", "A", "B", "S1"));
  ASSERT_TRUE(file.save(journal));
  EXPECT_EQ(file.load(), journal);
  EXPECT_TRUE(file.save({}));
  EXPECT_FALSE(files::exists(file.path()));
  // A missing file loads as the empty journal, so the state after removal reads the same as the
  // state before any save.
  EXPECT_EQ(file.load(), SystemJournal{});

  // A link to a journal is read through, and the save replaces what it leads to; the link
  // stays. Removing the journal leaves the link leading nowhere until the next save.
  ASSERT_TRUE(file.save(journal));
  ASSERT_EQ(::symlink(file.path().c_str(), dir.file("link.json").c_str()), 0);
  SystemJournalFile linked(dir.file("link.json"), clock());
  EXPECT_EQ(linked.load(), journal);
  SystemJournal later = journal;
  later.record(change(ChangeKind::symbolicHotKey, "64", "on", "off", "S1"));
  ASSERT_TRUE(linked.save(later));
  EXPECT_EQ(linked.load(), later);
  EXPECT_EQ(file.load(), later);
  // linkStat looks at the link itself. If the save had renamed its new file over the link, this
  // would report a regular file, and the original path would still hold the old journal.
  EXPECT_EQ(files::linkStat(linked.path())->type, files::FileType::symlink);
  // Success here means the target is gone, not the link.
  EXPECT_TRUE(linked.save({}));
  EXPECT_FALSE(files::exists(file.path()));
  EXPECT_EQ(files::linkStat(linked.path())->type, files::FileType::symlink);
}

TEST(SystemJournalFile, AFileThatDoesNotDecodeIsMovedAsideNotOverwritten) {
  // One bad element reads as the empty journal; the next save must not destroy the good
  // elements it held, whether it writes a journal or an empty one.
  const std::string unreadable =
      R"({"entries": [{"kind": "keyMapping", "target": "caps", "original": "A", "boot": "S1", )"
      R"("at": "2026-03-02T08:15:00Z"}, {"kind": "KeyMapping", "target": "fn", "boot": "S1", )"
      R"("at": "2026-03-02T08:15:00Z"}]})";
  SystemJournal next;
  next.record(change(ChangeKind::powerAssertion, "display", {}, {}, "S2"));
  // Both kinds of save are tried, since removing the file for an empty journal would lose the
  // damaged content just as surely as overwriting it.
  for (const SystemJournal& saved : {next, SystemJournal{}}) {
    // A fresh directory for each pass, so that no copy from the first is left to affect the
    // second.
    test::TempDir dir;
    SystemJournalFile file(dir.file("journal.json"), clock());
    ASSERT_TRUE(files::writeFileAtomically(file.path(), unreadable));
    EXPECT_EQ(file.load(), SystemJournal{});
    ASSERT_TRUE(file.save(saved));
    // The suffix is the fixed clock in UTC, 2026-03-02 08:15:00, written compactly.
    const std::string aside = file.path() + ".corrupt-20260302T081500";
    EXPECT_EQ(files::readFile(aside, 1 << 20), unreadable);
    EXPECT_EQ(file.load(), saved);
    // The damaged file has been moved away in both passes, so the path is taken again only when
    // there was something to write.
    EXPECT_EQ(files::exists(file.path()), !saved.isEmpty());
    // A second damaged file never replaces the first copy.
    ASSERT_TRUE(files::writeFileAtomically(file.path(), "{"));
    ASSERT_TRUE(file.save(saved));
    EXPECT_EQ(files::readFile(aside, 1 << 20), unreadable);
    // The clock has not advanced, so the second copy would get the same name; a counter starting
    // at 2 keeps them apart.
    EXPECT_EQ(files::readFile(aside + "-2", 1 << 20), "{");
  }
}

TEST(SystemJournalFile, AFifoAtThePathIsLeftAlone) {
  test::TempDir dir;
  SystemJournalFile file(dir.file("journal.json"), clock());
  // A pipe stands where the journal belongs. It is neither a journal nor a damaged one, so it is
  // not moved aside.
  ASSERT_EQ(::mkfifo(file.path().c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(file.load(), SystemJournal{});  // no writer: a blocking open would never return
  // A generous bound that tolerates slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  SystemJournal journal;
  journal.record(change(ChangeKind::keyMapping, "caps", "A", "B", "S1"));
  EXPECT_FALSE(file.save(journal));
  // An empty save normally removes the file, so this shows that a pipe is not deleted either.
  EXPECT_FALSE(file.save({}));
  EXPECT_EQ(files::linkStat(file.path())->type, files::FileType::fifo);
  // Nor through a link to it.
  ASSERT_EQ(::symlink(file.path().c_str(), dir.file("link.json").c_str()), 0);
  SystemJournalFile linked(dir.file("link.json"), clock());
  EXPECT_EQ(linked.load(), SystemJournal{});
  EXPECT_FALSE(linked.save(journal));
  EXPECT_FALSE(linked.save({}));
  EXPECT_EQ(files::linkStat(linked.path())->type, files::FileType::symlink);
  EXPECT_EQ(files::linkStat(file.path())->type, files::FileType::fifo);
}

TEST(SystemJournalFile, AnOversizedFileIsNotReadAndIsMovedAside) {
  // 100 MB, sparse: its size is what matters, and it costs no disk.
  test::TempDir dir;
  SystemJournalFile file(dir.file("journal.json"), clock());
  ASSERT_TRUE(files::writeFileAtomically(file.path(), "{\"entries\": []}"));
  // Extends the valid 15-byte journal to 104857600 bytes. The added tail reads as zeros.
  ASSERT_EQ(::truncate(file.path().c_str(), 100 << 20), 0);
  EXPECT_EQ(file.load(), SystemJournal{});
  SystemJournal journal;
  journal.record(change(ChangeKind::keyMapping, "caps", "A", "B", "S1"));
  ASSERT_TRUE(file.save(journal));
  // The copy has the full size, so the file was moved whole and not cut to the read limit.
  EXPECT_EQ(files::stat(file.path() + ".corrupt-20260302T081500")->size, 100u << 20);
  EXPECT_EQ(file.load(), journal);
}

// A journal that would not read back is never written: the saved file stays as it was.
TEST(SystemJournalFile, AJournalPastTheReadCapIsRefused) {
  test::TempDir dir;
  SystemJournalFile file(dir.file("journal.json"), clock());
  SystemJournal small;
  small.record(change(ChangeKind::keyMapping, "caps", "A", "B", "S1"));
  ASSERT_TRUE(file.save(small));
  SystemJournal large = small;
  // The original alone is as long as the cap, so with the keys and quotes around it the encoded
  // journal is certain to exceed it.
  large.record(change(ChangeKind::keyMapping, "tab",
                      std::string(SystemJournalFile::maxFileBytes, 'x'), "B", "S2"));
  EXPECT_FALSE(file.save(large));
  // The refusal comes before the old file is touched, so the last good journal still loads.
  EXPECT_EQ(file.load(), small);
}

}  // namespace
}  // namespace kelvo
