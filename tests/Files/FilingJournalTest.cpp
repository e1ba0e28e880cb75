#include "Files/FilingJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using std::nullopt;

constexpr Date may1FilingJournal = 1714557600;  // 2024-05-01T10:00:00Z

uuid::Uuid idNumber(std::uint8_t n) {
  uuid::Uuid id;
  id.bytes[15] = n;
  return id;
}

FilingRecord record(std::uint8_t n, std::uint64_t inode, Date at = may1FilingJournal) {
  return FilingRecord(
      idNumber(n), DownloadKind::receipt, "/Users/u/Downloads/r" + std::to_string(n) + ".pdf",
      "/Users/u/Documents/Receipts/2024/r" + std::to_string(n) + ".pdf", inode, at, false);
}

std::string readAllFilingJournal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(FilingJournal, RemembersHandledInodesUpToTheLimit) {
  FilingJournal journal;
  journal.markHandled(0);
  EXPECT_FALSE(journal.isHandled(0));
  EXPECT_TRUE(journal.handled.empty());
  journal.markHandled(7);
  journal.markHandled(7);
  EXPECT_EQ(journal.handled, std::vector<std::uint64_t>{7});

  // The limit only shows past 2,000 numbers.
  journal = FilingJournal();
  for (std::uint64_t inode = 1; inode <= 2001; ++inode) journal.markHandled(inode);
  EXPECT_EQ(journal.handled.size(), 2000u);
  EXPECT_FALSE(journal.isHandled(1));
  EXPECT_TRUE(journal.isHandled(2));
  EXPECT_TRUE(journal.isHandled(2001));
  EXPECT_EQ(journal.handled.front(), 2u);
}

TEST(FilingJournal, KeepsTheNewestRecords) {
  FilingJournal journal;
  // The limit only shows past 300 records.
  for (int n = 1; n <= 300; ++n) journal.add(record(static_cast<std::uint8_t>(n % 250), 1000 + n));
  EXPECT_EQ(journal.records.size(), 300u);
  EXPECT_EQ(journal.records.back().inode, 1001u);
  journal.add(record(251, 5000));
  EXPECT_EQ(journal.records.size(), 300u);
  EXPECT_EQ(journal.records.front().inode, 5000u);
  EXPECT_EQ(journal.records.back().inode, 1002u);
  EXPECT_TRUE(journal.isHandled(5000));
  EXPECT_TRUE(journal.isHandled(1001));  // dropped records stay handled

  journal = FilingJournal();
  journal.add(record(1, 11, may1FilingJournal - 60));
  journal.add(record(2, 12, may1FilingJournal));
  journal.add(record(3, 13, may1FilingJournal + 60));
  journal.markUndone(idNumber(3));
  journal.markUndone(idNumber(99));  // no such record: nothing changes
  EXPECT_TRUE(journal.records[0].undone);
  EXPECT_TRUE(journal.isHandled(13));
  const auto filed = journal.filed(may1FilingJournal);
  ASSERT_EQ(filed.size(), 1u);  // the undone one and the earlier one are left out
  EXPECT_EQ(filed[0].id, idNumber(2));
}

TEST(FilingJournal, UndoTargets) {
  FilingRecord r = record(1, 1);
  r.originalPath = "/Users/u/Downloads/a.pdf";
  struct Case {
    std::string original;
    std::set<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"/Users/u/Downloads/a.pdf", {}, "/Users/u/Downloads/a.pdf"},
      {"/Users/u/Downloads/a.pdf", {"/Users/u/Downloads/a.pdf"}, "/Users/u/Downloads/a-2.pdf"},
      {"/Users/u/Downloads/a.pdf",
       {"/Users/u/Downloads/a.pdf", "/Users/u/Downloads/a-2.pdf"},
       "/Users/u/Downloads/a-3.pdf"},
      {"/Users/u/Downloads/README", {"/Users/u/Downloads/README"}, "/Users/u/Downloads/README-2"},
      {"/Users/u/Downloads/.env", {"/Users/u/Downloads/.env"}, "/Users/u/Downloads/.env-2"},
      {"/Users/u/Downloads/x.tar.gz",
       {"/Users/u/Downloads/x.tar.gz"},
       "/Users/u/Downloads/x.tar-2.gz"},
  };
  for (const Case& c : cases) {
    r.originalPath = c.original;
    EXPECT_EQ(FilingJournal::undoTarget(
                  r, [&](const std::string& path) { return c.taken.count(path) > 0; }),
              c.expected)
        << c.original;
  }
}

TEST(FilingJournal, StoredForm) {
  FilingJournal journal;
  journal.add(record(1, 42));
  FilingRecord full = record(2, 18446744073709551615u, may1FilingJournal + 0.75);
  full.kind = DownloadKind::invoice;
  full.client = "Acme";
  full.createdFolders = std::vector<std::string>{"/Users/u/Documents/Invoices/Acme"};
  full.undone = true;
  journal.add(full);
  journal.markHandled(9007199254740993u);  // 2^53 + 1: a double would make it 2^53

  const auto text = journal.encoded();
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"records":[{"id":"00000000-0000-0000-0000-000000000002","kind":"invoice",)"
      R"("originalPath":"/Users/u/Downloads/r2.pdf","filedPath":"/Users/u/Documents/Receipts/2024/r2.pdf",)"
      R"("inode":18446744073709551615,"at":"2024-05-01T10:00:00Z","undone":true,"client":"Acme",)"
      R"("createdFolders":["/Users/u/Documents/Invoices/Acme"]},)"
      R"({"id":"00000000-0000-0000-0000-000000000001","kind":"receipt",)"
      R"("originalPath":"/Users/u/Downloads/r1.pdf","filedPath":"/Users/u/Documents/Receipts/2024/r1.pdf",)"
      R"("inode":42,"at":"2024-05-01T10:00:00Z","undone":false}],)"
      R"("handled":[42,18446744073709551615,9007199254740993]})");
  auto back = FilingJournal::decode(*text);
  ASSERT_TRUE(back);
  // The whole-second record reads back equal; the other loses its fraction of a second.
  EXPECT_EQ(back->records[1], journal.records[1]);
  full.at = may1FilingJournal;
  EXPECT_EQ(back->records[0], full);
  EXPECT_EQ(back->handled, journal.handled);

  // Lower-case ids, nulls for the optional keys and unknown keys are read.
  auto lenient = FilingJournal::decode(
      R"({"extra":1,"handled":[],"records":[{"id":"00000000-0000-0000-0000-0000000000ab","kind":"image",)"
      R"("originalPath":"a","filedPath":"b","inode":3.0,"at":"2024-05-01T10:00:00Z","undone":false,)"
      R"("client":null,"createdFolders":null}]})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->records[0].id, idNumber(0xab));
  EXPECT_EQ(lenient->records[0].inode, 3u);
  EXPECT_EQ(lenient->records[0].client, nullopt);
  EXPECT_EQ(lenient->records[0].createdFolders, nullopt);
}

// What python3's json writes (its own spacing, "\u00e9" escapes, integers past 2^53, dates as
// datetime.isoformat gives them with offsets) reads back exactly. A fraction of a second is a
// form the journal never writes, and is refused below.
TEST(FilingJournal, ReadsWhatPythonWrites) {
  const test::RunResult run = test::run(
      {"/usr/bin/python3", "-c",
       "import json, datetime\n"
       "tz = datetime.timezone\n"
       "base = datetime.datetime(2024, 5, 1, 10, 0, 0, tzinfo=tz.utc)\n"
       "ats = [base.isoformat(), base.strftime('%Y-%m-%dT%H:%M:%SZ'),\n"
       "       base.astimezone(tz(datetime.timedelta(hours=2))).isoformat(),\n"
       "       base.astimezone(tz(datetime.timedelta(hours=-3, minutes=-30))).isoformat()]\n"
       "recs = [{'id': '00000000-0000-0000-0000-00000000000%d' % i, 'kind': 'invoice',\n"
       "         'originalPath': '/Users/u/Downloads/caf\u00e9.pdf', 'filedPath': '/x',\n"
       "         'inode': 18446744073709551615, 'at': a, 'undone': False,\n"
       "         'client': 'Acme'} for i, a in enumerate(ats)]\n"
       "print(json.dumps({'records': recs, 'handled': [18446744073709551615, 0, "
       "9007199254740993]}))\n"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto journal = FilingJournal::decode(run.out);
  ASSERT_TRUE(journal) << run.out;
  ASSERT_EQ(journal->records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const FilingRecord& r = journal->records[i];
    EXPECT_EQ(r.at, may1FilingJournal) << i;
    EXPECT_EQ(r.inode, 18446744073709551615u);
    EXPECT_EQ(r.originalPath, "/Users/u/Downloads/caf\u00e9.pdf");
    EXPECT_EQ(r.client, "Acme");
    EXPECT_EQ(r.createdFolders, nullopt);
  }
  EXPECT_EQ(journal->handled,
            (std::vector<std::uint64_t>{18446744073709551615u, 0, 9007199254740993u}));
}

TEST(FilingJournal, RefusesWhatDoesNotDecodeWhole) {
  const std::string good =
      R"({"id":"00000000-0000-0000-0000-000000000001","kind":"receipt","originalPath":"a",)"
      R"("filedPath":"b","inode":1,"at":"2024-05-01T10:00:00Z","undone":false})";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = good;
    changed.replace(changed.find(from), from.size(), to);
    return R"({"records":[)" + changed + R"(],"handled":[]})";
  };
  ASSERT_TRUE(FilingJournal::decode(with("\"inode\":1", "\"inode\":1")));
  const std::string refused[] = {
      R"({"records":[]})",
      R"({"handled":[]})",
      R"({"records":{},"handled":[]})",
      R"({"records":[],"handled":[-1]})",
      R"({"records":[],"handled":[1.5]})",
      R"({"records":[],"handled":[18446744073709551616]})",
      R"({"records":[],"handled":["1"]})",
      R"({"records":[],"handled":[null]})",
      with("\"receipt\"", "\"Invoice\""),
      with("10:00:00Z", "10:00:00.250Z"),
      with("\"inode\":1", "\"inode\":-1"),
      with("\"inode\":1", "\"inode\":0.5"),
      with("\"inode\":1", "\"inode\":1e20"),
      with("\"inode\":1", "\"inode\":\"1\""),
      with("\"inode\":1", "\"inode\":\"5\""),
      with(",\"undone\":false", ""),
      with("\"undone\":false", "\"undone\":0"),
      with("2024-05-01T10:00:00Z", "2024-05-01"),
      with("\"00000000-0000-0000-0000-000000000001\"", "\"not-a-uuid\""),
      with("\"filedPath\":\"b\"", "\"filedPath\":null"),
      with("\"undone\":false", "\"undone\":false,\"createdFolders\":[1]"),
      with("\"undone\":false", "\"undone\":false,\"client\":5"),
      "[]",
      "",
      "{\"records\":[],\"handled\":[]",
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(FilingJournal::decode(text), nullopt) << text;
  }
}

TEST(FilingJournalFile, SavesAndLoads) {
  test::TempDir dir;
  const std::string path = dir.file("deep/er/journal.json");
  FilingJournalFile file(path, [] { return may1FilingJournal; });
  EXPECT_EQ(file.load(), FilingJournal());  // no file yet

  FilingJournal journal;
  journal.add(record(1, 42));
  ASSERT_TRUE(file.save(journal));
  EXPECT_EQ(file.load(), journal);
  EXPECT_EQ(files::stat(path)->mode, 0600u);
  EXPECT_EQ(files::stat(dir.file("deep"))->mode, 0700u);
  EXPECT_EQ(files::stat(dir.file("deep/er"))->mode, 0700u);

  // What other programs read: python3's json, "at" by datetime.fromisoformat.
  auto result = test::run({"/usr/bin/python3", "-c",
                           "import json, sys, datetime\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "r = d['records'][0]\n"
                           "print(sorted(d), d['handled'], r['inode'], r['kind'], "
                           "datetime.datetime.fromisoformat(r['at']).timestamp(), 'client' in r)\n",
                           path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "['handled', 'records'] [42] 42 receipt 1714557600.0 False\n");
}

TEST(FilingJournalFile, AnUnreadableJournalIsMovedAsideBeforeTheNextSave) {
  test::TempDir dir;
  const std::string path = dir.file("journal.json");
  // A kind in the wrong case: the whole file is unreadable.
  const std::string bad =
      R"({"records":[{"id":"00000000-0000-0000-0000-000000000001","kind":"Invoice",)"
      R"("originalPath":"/Users/u/Downloads/a.pdf","filedPath":"/Users/u/Documents/a.pdf",)"
      R"("inode":77,"at":"2024-05-01T10:00:00Z","undone":false}],"handled":[77]})";
  ASSERT_TRUE(files::writeFileAtomically(path, bad));
  FilingJournalFile file(path, [] { return may1FilingJournal; });
  EXPECT_EQ(file.load(), FilingJournal());
  EXPECT_EQ(readAllFilingJournal(path), bad);  // loading alone changes nothing

  FilingJournal journal;
  journal.markHandled(5);
  ASSERT_TRUE(file.save(journal));
  EXPECT_EQ(readAllFilingJournal(path + ".corrupt-20240501T100000"), bad);
  EXPECT_EQ(file.load(), journal);
  // Moved aside once: the next save simply replaces the good file.
  ASSERT_TRUE(file.save(FilingJournal()));
  EXPECT_FALSE(files::exists(path + ".corrupt-20240501T100000-2"));
}

TEST(FilingJournalFile, ASaveWithoutALoadStillKeepsAnUnreadableJournal) {
  test::TempDir dir;
  const std::string path = dir.file("journal.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "{\"records\":[],"));
  FilingJournalFile file(path, [] { return may1FilingJournal; });
  ASSERT_TRUE(file.save(FilingJournal()));
  EXPECT_EQ(readAllFilingJournal(path + ".corrupt-20240501T100000"), "{\"records\":[],");
}

TEST(FilingJournalFile, WritesNothingWhileTheUnreadableFileCannotBeMovedAside) {
  test::TempDir dir;
  const std::string path = dir.file("journal.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "not json"));
  // Every name the copy could take is taken, so moving it aside fails.
  const std::string base = path + ".corrupt-19700101T000000";
  for (int n = 1; n <= 1000; ++n) {
    std::ofstream(n == 1 ? base : base + "-" + std::to_string(n));
  }
  FilingJournalFile file(path, [] { return 0.0; });
  EXPECT_EQ(file.load(), FilingJournal());
  EXPECT_FALSE(file.save(FilingJournal()));
  EXPECT_EQ(readAllFilingJournal(path), "not json");
}

TEST(FilingJournalFile, SizeCap) {
  test::TempDir dir;
  const std::string path = dir.file("journal.json");
  // A journal that would encode past the cap is refused and nothing is written.
  FilingJournal huge;
  FilingRecord big = record(1, 1);
  big.originalPath.assign(FilingJournalFile::maxBytes, 'a');
  huge.add(big);
  FilingJournalFile file(path, [] { return may1FilingJournal; });
  EXPECT_FALSE(file.save(huge));
  EXPECT_FALSE(files::exists(path));

  // A file past the cap is never read, and kept aside before the next save. (Sparse: the
  // size is only looked at.)
  { std::ofstream out(path); }
  std::filesystem::resize_file(path, FilingJournalFile::maxBytes + 1);
  FilingJournalFile again(path, [] { return may1FilingJournal; });
  EXPECT_EQ(again.load(), FilingJournal());
  ASSERT_TRUE(again.save(FilingJournal()));
  EXPECT_EQ(files::stat(path + ".corrupt-20240501T100000")->size, FilingJournalFile::maxBytes + 1);
}

TEST(FilingJournalFile, WhatIsNoRegularFile) {
  test::TempDir dir;
  // A FIFO reads as empty without blocking, is never moved aside, and is never replaced.
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    FilingJournalFile file(fifo, [] { return may1FilingJournal; });
    EXPECT_EQ(file.load(), FilingJournal());
    EXPECT_FALSE(file.save(FilingJournal()));
    EXPECT_EQ(files::linkStat(fifo)->type, files::FileType::fifo);
    EXPECT_EQ(file.load(), FilingJournal());
  }
  // A folder reads as empty and makes every save fail.
  const std::string folder = dir.file("folder.json");
  ASSERT_TRUE(files::makeDirectories(folder));
  FilingJournalFile file(folder, [] { return may1FilingJournal; });
  EXPECT_EQ(file.load(), FilingJournal());
  EXPECT_FALSE(file.save(FilingJournal()));
  EXPECT_EQ(files::linkStat(folder)->type, files::FileType::directory);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace kelvo
