/*
 * Checks the verdict on a single download: skip it with a reason, wait for it, or process it. Each
 * row starts from facts that would pass and changes only what it is about, then hands them to
 * DownloadGate::decide with the time sorting was enabled. Several rows meet two conditions at
 * once, and the expected verdict shows which of them is tested first.
 */
#include "Files/DownloadGate.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kelvo {
namespace {

using DownloadGate::Facts;
using DownloadGate::Process;
using DownloadGate::Skip;
using DownloadGate::Verdict;
using DownloadGate::Wait;

// Creation dates below are set relative to this moment, which is also the second argument of
// decide.
constexpr Date kEnabledAt = 1'700'000'000;

// Created a minute after enabling, so the age test passes; the other fields keep their defaults.
Facts fresh(std::string name) {
  Facts facts;
  facts.name = std::move(name);
  facts.created = kEnabledAt + 60;
  return facts;
}

// The rows with two conditions fix this order: hidden before handled, handled before partial,
// partial before folder, package before folder, too old before secret, left alone before still
// being written.
TEST(DownloadGateTest, TestsRunInTheirOrder) {
  struct Case {
    const char* label;
    Facts facts;
    Verdict verdict;
  };
  // Takes the facts by value and returns the changed copy, so a row can alter them within the
  // table's initializer.
  auto with = [](Facts f, auto change) {
    change(f);
    return f;
  };
  // The age limit is inclusive: a file created exactly at enabling passes. NaN compares false with
  // every number, so a plain "created < enabledAt" would let an unknown age through. A twin must
  // be the exact name plus a lower-case partial extension, so "invoice.pdf.CRDOWNLOAD" holds
  // nothing back.
  const Case cases[] = {
      {"empty name, even handled", with(fresh(""), [](Facts& f) { f.handled = true; }),
       Skip{"Hidden file"}},
      {"hidden beats everything", with(fresh(".DS_Store"), [](Facts& f) { f.isDirectory = true; }),
       Skip{"Hidden file"}},
      {"handled", with(fresh("invoice.pdf"), [](Facts& f) { f.handled = true; }),
       Skip{"Already handled"}},
      {"handled partial is not waited on",
       with(fresh("report.pdf.crdownload"), [](Facts& f) { f.handled = true; }),
       Skip{"Already handled"}},
      {"partial", fresh("report.pdf.crdownload"), Wait{}},
      {"partial folder",
       with(fresh("report.pdf.crdownload"), [](Facts& f) { f.isDirectory = true; }), Wait{}},
      {"app folder",
       with(fresh("Project.app"), [](Facts& f) { f.isDirectory = f.isPackage = true; }),
       Skip{"An app or bundle"}},
      {"plain folder", with(fresh("Photos"), [](Facts& f) { f.isDirectory = true; }),
       Skip{"A folder"}},
      {"package, not a folder", with(fresh("Thing.bundle"), [](Facts& f) { f.isPackage = true; }),
       Skip{"An app or bundle"}},
      {"a second too early",
       with(fresh("invoice.pdf"), [](Facts& f) { f.created = kEnabledAt - 1; }),
       Skip{"From before sorting was on"}},
      {"an old key reads as old", with(fresh("id_rsa"), [](Facts& f) { f.created = 0; }),
       Skip{"From before sorting was on"}},
      {"unknown age is old",
       with(fresh("invoice.pdf"),
            [](Facts& f) { f.created = std::numeric_limits<double>::quiet_NaN(); }),
       Skip{"From before sorting was on"}},
      {"exactly at enabling passes",
       with(fresh("invoice.pdf"), [](Facts& f) { f.created = kEnabledAt; }), Process{}},
      {"key", fresh("id_rsa"), Skip{"Looks like keys or passwords"}},
      {"left alone, even while written",
       with(fresh("invoice.pdf"),
            [](Facts& f) {
              // Both flags are set on purpose: with the two tests swapped, the verdict would be
              // Wait.
              f.downloaderLeftAlone = true;
              f.showsProgress = true;
            }),
       Skip{"Downloaded by an app Kelvo leaves alone"}},
      {"shows progress", with(fresh("invoice.pdf"), [](Facts& f) { f.showsProgress = true; }),
       Wait{}},
      {"partial twin",
       with(fresh("invoice.pdf"), [](Facts& f) { f.siblings = {"invoice.pdf.download"}; }), Wait{}},
      {"twin of another case",
       with(fresh("invoice.pdf"), [](Facts& f) { f.siblings = {"Invoice.pdf.download"}; }),
       Process{}},
      {"upper-case twin extension is no twin",
       with(fresh("invoice.pdf"), [](Facts& f) { f.siblings = {"invoice.pdf.CRDOWNLOAD"}; }),
       Process{}},
      {"unrelated siblings",
       with(fresh("invoice.pdf"),
            [](Facts& f) {
              f.siblings = {"a", "b"};
            }),
       Process{}},
      {"plain", fresh("invoice.pdf"), Process{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadGate::decide(c.facts, kEnabledAt), c.verdict) << c.label;
  }
}

// Linux names are bytes: one that is not UTF-8 is judged through its repaired form, and its
// partial twin is found by its own bytes.
TEST(DownloadGateTest, NamesThatAreNotUtf8) {
  // The byte E9 is "é" in Latin-1, but here it begins a UTF-8 sequence that is not completed.
  const std::string latin1 = "R\xE9sum\xE9.pdf";
  EXPECT_EQ(DownloadGate::decide(fresh(latin1), kEnabledAt), Verdict{Process{}});

  Facts twin = fresh(latin1);
  twin.siblings = {latin1 + ".crdownload"};
  EXPECT_EQ(DownloadGate::decide(twin, kEnabledAt), Verdict{Wait{}});

  // A sibling that already holds U+FFFD where the name has its bad bytes counts as a twin too.
  Facts repairedTwin = fresh(latin1);
  repairedTwin.siblings = {"R\uFFFDsum\uFFFD.pdf.part"};
  EXPECT_EQ(DownloadGate::decide(repairedTwin, kEnabledAt), Verdict{Wait{}});

  EXPECT_EQ(DownloadGate::decide(fresh("\xFFpasswords.txt"), kEnabledAt),
            Verdict{Skip{"Looks like keys or passwords"}});
  // The bad byte becomes part of the extension, which is then no longer "part". In the next check
  // it stands before the last dot and leaves the extension whole.
  EXPECT_EQ(DownloadGate::decide(fresh("x.pdf.\xC3part"), kEnabledAt), Verdict{Process{}});
  EXPECT_EQ(DownloadGate::decide(fresh("x\xC3.pdf.part"), kEnabledAt), Verdict{Wait{}});
}

}  // namespace
}  // namespace kelvo
