/*
 * Checks how a folder of share files becomes a list of offers, and how a ledger of added and
 * dismissed fingerprints decides what an offer says. The scan tests write real files with chosen
 * dates into a temporary folder and compare the resulting ids in order. The ledger is tried first
 * in memory, as a run of marks and lookups, then through saving and loading. sha256sum and python3
 * act as outside checks, so both must be installed.
 */
#include "Sharing/ShareLibrary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Sharing/ShareCodec.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Offer = ShareLibraryItem::Offer;

std::string shareFile(const std::string& name) {
  ShareDocument doc;
  doc.items.push_back({SharedSnippet{name, std::nullopt, "body"}});
  return ShareCodec::fileData(doc);
}

void put(const std::string& path, const std::string& bytes, double modified) {
  ASSERT_TRUE(files::makeDirectories(files::parentPath(path)));
  ASSERT_TRUE(files::writeFileAtomically(path, bytes));
  // Set after the write, which would otherwise stamp the file with the current time. The cast
  // drops any fraction of a second.
  struct timespec times[2] = {{static_cast<time_t>(modified), 0},
                              {static_cast<time_t>(modified), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> ids(const std::vector<ShareLibraryItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

TEST(ShareLibrary, ScanOrderAndFilters) {
  test::TempDir dir;
  const std::string root = dir.file("lib");
  const double day = 86400, today = 1'700'000'000;
  // a, c, 0/c and x/d share one date, so their order comes from the id: 0/c, a, c, x/d.
  put(root + "/a.kelvo", shareFile("a"), today - day);
  put(root + "/b.kelvo", shareFile("b"), today);
  put(root + "/c.kelvo", shareFile("c"), today - day);
  put(root + "/0/c.kelvo", shareFile("0c"), today - day);
  put(root + "/x/d.kelvo", shareFile("xd"), today - day);
  put(root + "/A.KELVO", shareFile("upper"), today - 2 * day);
  // Files that must be left out carry the newest date, so one that slipped through would land near
  // the front.
  put(root + "/a.kelvo.txt", shareFile("no"), today);
  put(root + "/notes.json", shareFile("no"), today);
  put(root + "/.hidden.kelvo", shareFile("no"), today);
  put(root + "/one/two/deep.kelvo", shareFile("deep"), today - 3 * day);
  put(root + "/one/two/three/deeper.kelvo", shareFile("no"), today);
  put(root + "/empty.kelvo", "", today - 4 * day);
  // One byte over the limit and exactly at it; the equal dates leave the order to the names.
  put(root + "/big.kelvo", std::string(524'289, ' '), today - 5 * day);
  put(root + "/fits.kelvo", std::string(524'288, ' '), today - 5 * day);
  ASSERT_EQ(::symlink((root + "/b.kelvo").c_str(), (root + "/link.kelvo").c_str()), 0);

  LibraryLedger ledger;
  // The detour through one/.. must not show in the ids, and link.kelvo must not appear beside its
  // target.
  auto items = ShareLibrary::scan(dir.file("lib/one/.."), ledger);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"b.kelvo", "0/c.kelvo", "a.kelvo", "c.kelvo",
                                                  "x/d.kelvo", "A.KELVO", "one/two/deep.kelvo",
                                                  "empty.kelvo", "big.kelvo", "fits.kelvo"}));
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].offer, Offer::new_);
  EXPECT_EQ(items[0].title(), "b");
  EXPECT_EQ(items[0].modified, today);
  // A file that cannot be decoded stays in the list with an error, and is dismissed though the
  // ledger is empty.
  const auto& empty = items[7];
  EXPECT_EQ(empty.fingerprint, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(empty.document);
  EXPECT_TRUE(empty.error);
  EXPECT_EQ(empty.offer, Offer::dismissed);
  EXPECT_EQ(items[8].fingerprint, "too-large");
  EXPECT_EQ(items[8].error, "This file is too large to import.");
  EXPECT_EQ(items[8].offer, Offer::dismissed);
  EXPECT_EQ(items[9].fingerprint.size(), 64u);  // read whole, then refused by the codec
  EXPECT_EQ(items[9].offer, Offer::dismissed);

  // Fingerprints are the SHA-256 of the bytes, as sha256sum gives them (one run for all).
  std::vector<std::string> argv = {"sha256sum"};
  // Built in the same loop as the arguments, since sha256sum prints its lines in argument order:
  // hash, two spaces, path.
  std::string want;
  for (const auto& i : items) {
    if (i.fingerprint == "too-large") continue;
    argv.push_back(i.url);
    want += i.fingerprint + "  " + i.url + "\n";
  }
  EXPECT_EQ(test::run(argv).out, want);

  EXPECT_TRUE(ShareLibrary::scan(dir.file("missing"), ledger).empty());
}

TEST(ShareLibrary, FirstTwoHundredByName) {
  test::TempDir dir;
  // 250 files: only the first 200 by name are scanned, whatever their dates.
  for (int i = 0; i < 250; ++i) {
    char name[32];
    // Zero padding makes name order equal number order; without it f10 would sort before f2.
    std::snprintf(name, sizeof name, "f%03d.kelvo", i);
    // f000 gets 1250 and f249 gets 1001, so newest first also runs from f000 upwards. The one-byte
    // content still yields an item.
    put(dir.file(name), "x", 1000.0 + (250 - i));
  }
  auto items = ShareLibrary::scan(dir.path(), {});
  ASSERT_EQ(items.size(), 200u);
  EXPECT_EQ(items.front().id, "f000.kelvo");
  EXPECT_EQ(items.back().id, "f199.kelvo");
}

TEST(ShareLibrary, LedgerTransitions) {
  struct Step {
    const char* action;  // "add", "dismiss" or "" with the fingerprint of the file now
    const char* fingerprint;
    Offer want;
  };
  // The steps share one ledger, so their order matters. With f added, g counts as updated;
  // dismissing g silences g alone, and h is updated again.
  const Step steps[] = {
      {"", "f", Offer::new_},    {"add", "f", Offer::added},
      {"", "g", Offer::updated}, {"dismiss", "g", Offer::dismissed},
      {"", "h", Offer::updated},
  };
  LibraryLedger ledger;
  for (const auto& s : steps) {
    if (std::string(s.action) == "add") ledger.markAdded("p", s.fingerprint);
    if (std::string(s.action) == "dismiss") ledger.markDismissed("p", s.fingerprint);
    EXPECT_EQ(ledger.offer("p", s.fingerprint), s.want) << s.action << " " << s.fingerprint;
  }
  EXPECT_EQ(ledger.added.at("p"), "f");

  LibraryLedger other;
  // Nothing was added for q, so a fingerprint other than the dismissed one is new, not updated.
  other.markDismissed("q", "f");
  EXPECT_EQ(other.offer("q", "f"), Offer::dismissed);
  EXPECT_EQ(other.offer("q", "g"), Offer::new_);
  other.markAdded("q", "f");
  EXPECT_EQ(other.offer("q", "f"), Offer::added);
  // Adding clears the earlier dismissal of the same path.
  EXPECT_TRUE(other.dismissed.empty());
  EXPECT_EQ(ShareLibraryOffer::fromRawValue("new"), Offer::new_);
  EXPECT_EQ(ShareLibraryOffer::rawValue(Offer::dismissed), "dismissed");
}

TEST(ShareLibrary, LedgerFile) {
  test::TempDir dir;
  const std::string path = dir.file("state/ledger.json");
  LibraryLedger ledger;
  ledger.markAdded("team/a.kelvo", "abc");
  ledger.markDismissed("b \"q\".kelvo", "def");
  {
    LibraryLedgerFile file(path);
    EXPECT_EQ(file.load(), LibraryLedger{});
    EXPECT_TRUE(file.save(ledger));
  }
  EXPECT_EQ(LibraryLedgerFile(path).load(), ledger);
  // Python reads the file independently: just two keys, the quoted name intact, and the file and
  // its folder open to the owner alone.
  auto py = test::run({"python3", "-c",
                       "import json,sys,os,stat; d=json.load(open(sys.argv[1])); "
                       "print(sorted(d), d['added'], d['dismissed'], "
                       "oct(os.stat(sys.argv[1]).st_mode & 0o777), "
                       "oct(os.stat(os.path.dirname(sys.argv[1])).st_mode & 0o777))",
                       path});
  EXPECT_EQ(py.out,
            "['added', 'dismissed'] {'team/a.kelvo': 'abc'} {'b \"q\".kelvo': 'def'} 0o600 "
            "0o700\n")
      << py.err;

  // Half a ledger loads empty; a save then keeps the unreadable file aside, named by the clock.
  ASSERT_TRUE(files::writeFileAtomically(path, R"({"added": {}})"));
  {
    // The clock is fixed so the name is known: 1,700,000,000 seconds is 22:13:20 UTC on 14
    // November 2023, hence the suffix 20231114T221320.
    LibraryLedgerFile file(path, [] { return 1'700'000'000.0; });
    EXPECT_EQ(file.load(), LibraryLedger{});
    EXPECT_TRUE(file.save(ledger));
  }
  EXPECT_EQ(files::readFile(path + ".corrupt-20231114T221320", 100), R"({"added": {}})");
  EXPECT_EQ(LibraryLedgerFile(path).load(), ledger);
}

}  // namespace
}  // namespace kelvo
