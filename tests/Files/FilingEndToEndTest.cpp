// Download tidying from end to end on a temporary home folder: real files made by a script
// (bills as PDFs made by groff and read back by pdftotext), then the gate, settling, the
// classifier, the vendor, the namer, the planner, a move that never replaces anything, the
// journal saved, loaded and read by python3, and undo.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Files/DownloadClassifier.h"
#include "Files/DownloadFiles.h"
#include "Files/DownloadGate.h"
#include "Files/DownloadNamer.h"
#include "Files/DownloadSource.h"
#include "Files/FilingJournal.h"
#include "Files/FilingPlanner.h"
#include "Files/FilingRules.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using std::nullopt;

constexpr Date may1FilingEndToEnd = 1714557600;  // 2024-05-01T10:00:00Z: the day downloads arrive
constexpr Date sortingOn = 1704067200;           // 2024-01-01: when the user turned sorting on
constexpr Date filedAt = 1797316200;             // 2026-12-15T06:30:00Z: when the files were filed

// Makes the Downloads folder of `home` and the texts of its PDFs in `texts`. The invoice and
// the receipt say what they are only in their text; "old.pdf" predates sorting.
const char* const makeDownloads = R"SH(
set -eu
home=$1 texts=$2
d=$home/Downloads
mkdir -p "$d" "$home/Documents" "$home/Pictures/Downloads" "$texts"
printf '.PP\nInvoice No. INV-2024-0042\n.PP\nInvoice date: 2024-05-01\n.PP\nBill to: Acme Ltd\n.PP\nAmount due: $1,234.00\n' |
  groff -ms -Tpdf > "$d/statement.pdf"
printf '.PP\nReceipt #R-7781\n.PP\nDate paid: March 3rd, 2024\n.PP\nAmount paid: $45.00\n.PP\nPayment method: Visa\n' |
  groff -ms -Tpdf > "$d/order-7781.pdf"
printf '.PP\nMeeting notes for the spring plan\n' | groff -ms -Tpdf > "$d/Document (1).pdf"
cp "$d/Document (1).pdf" "$d/report.pdf.crdownload"
cp "$d/Document (1).pdf" "$d/report.pdf"
cp "$d/Document (1).pdf" "$d/old.pdf"
touch -d 2020-01-01 "$d/old.pdf"
printf 'Bud1' > "$d/.DS_Store"
printf -- '-----BEGIN OPENSSH PRIVATE KEY-----\n' > "$d/id_rsa"
printf 'not really a png' > "$d/$(printf 'caf\351.png')"
printf 'jpeg' > "$d/Photo.JPG"
printf 'taken' > "$home/Pictures/Downloads/Photo.JPG"
printf 'dmg' > "$d/Setup.dmg"
for f in statement order-7781 "Document (1)"; do pdftotext "$d/$f.pdf" "$texts/$f.txt"; done
)SH";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Every file below `root`, relative to it.
void listFiles(const std::string& root, const std::string& prefix, std::set<std::string>& out) {
  for (const std::string& name : namesIn(root)) {
    const std::string path = root + "/" + name;
    const auto info = files::linkStat(path);
    if (info && info->type == files::FileType::directory) {
      listFiles(path, prefix + name + "/", out);
    } else {
      out.insert(prefix + name);
    }
  }
}

// The desktop program's move: never over anything that appeared since the plan was made.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string verdictText(const DownloadGate::Verdict& verdict) {
  if (const auto* skip = std::get_if<DownloadGate::Skip>(&verdict)) return "skip: " + skip->reason;
  return std::holds_alternative<DownloadGate::Wait>(verdict) ? "wait" : "process";
}

struct Desk {
  std::string home;
  std::string texts;
  calendar::TimeZone zone = *calendar::TimeZone::named("Europe/Berlin");
  std::vector<FilingRule> rules;
  std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> sources;
  std::map<std::string, std::string> clients;

  files::FileStat statOf(const std::string& path) const { return *files::linkStat(path); }

  DownloadGate::Verdict gate(const std::string& name, const FilingJournal& journal) const {
    const std::string folder = home + "/Downloads";
    const files::FileStat info = statOf(folder + "/" + name);
    DownloadGate::Facts facts;
    facts.name = name;
    facts.isDirectory = info.type == files::FileType::directory;
    facts.created = info.modified;
    for (const std::string& sibling : namesIn(folder)) {
      if (sibling != name) facts.siblings.insert(sibling);
    }
    facts.handled = journal.isHandled(info.inode);
    return DownloadGate::decide(facts, sortingOn);
  }

  // One download through every step; the verdict, or where it went.
  std::string tidy(const std::string& name, FilingJournal& journal) const {
    const std::string source = home + "/Downloads/" + name;
    const DownloadGate::Verdict verdict = gate(name, journal);
    if (!std::holds_alternative<DownloadGate::Process>(verdict)) return verdictText(verdict);

    // Two looks with the same size and date, the second well after the last change.
    SettleTracker tracker(2, 1.0);
    const files::FileStat info = statOf(source);
    const auto size = static_cast<std::int64_t>(info.size);
    if (tracker.observe(size, info.modified, info.modified + 0.5)) return "settled too early";
    if (!tracker.observe(size, info.modified, info.modified + 5)) return "never settled";

    std::optional<std::string> text;
    if (downloadKindWorthReading(DownloadFiles::ext(name))) {
      const std::string base = name.substr(0, name.rfind('.'));
      if (files::exists(texts + "/" + base + ".txt")) text = readAll(texts + "/" + base + ".txt");
    }
    const DownloadKind kind = DownloadClassifier::classify(name, text);
    const auto found = sources.find(name);
    const std::optional<std::string> vendor =
        found == sources.end() ? nullopt
                               : DownloadSource::vendor(found->second.first, found->second.second);
    Date date = may1FilingEndToEnd;
    std::optional<std::string> cleanBase;
    if (kind == DownloadKind::invoice || kind == DownloadKind::receipt) {
      const InvoiceFacts facts = InvoiceFacts::extract(text.value_or(""), name, zone);
      date = facts.date.value_or(may1FilingEndToEnd);
      cleanBase = DownloadNamer::financeName(kind, facts.number, vendor, date, zone);
    } else {
      cleanBase = DownloadNamer::tidyName(name, date, zone);
    }
    std::optional<FilingRule> rule;
    for (const FilingRule& candidate : rules) {
      if (candidate.kind == kind) rule = candidate;
    }
    const auto client = clients.find(name);
    const FilingTokens tokens(client == clients.end() ? nullopt : std::optional(client->second),
                              vendor, date);
    auto exists = [](const std::string& path) { return files::linkStat(path).has_value(); };
    const auto plan =
        FilingPlanner::plan(source, kind, rule, cleanBase, tokens, home, zone, exists);
    if (!plan) return "no plan";
    if (plan->action == FilingPlan::Action::openInstaller) {
      journal.markHandled(info.inode);
      return "open";
    }
    const auto created = FilingPlanner::missingFolders(files::parentPath(plan->target), exists);
    for (const std::string& folder : created) {
      if (::mkdir(folder.c_str(), 0700) != 0) return "folder refused";
    }
    if (!moveWithoutReplacing(plan->source, plan->target)) return "move refused";
    journal.add(FilingRecord(uuid::Uuid::random(), kind, plan->source, plan->target, info.inode,
                             filedAt, false,
                             client == clients.end() ? nullopt : std::optional(client->second),
                             created.empty() ? nullopt : std::optional(created)));
    return plan->target.substr(home.size() + 1);
  }

  // Moves a filed download back and removes the folders made for it while they are empty.
  std::string undo(const FilingRecord& record, FilingJournal& journal) const {
    auto exists = [](const std::string& path) { return files::linkStat(path).has_value(); };
    const std::string target = FilingJournal::undoTarget(record, exists);
    if (!moveWithoutReplacing(record.filedPath, target)) return "move refused";
    journal.markUndone(record.id);
    if (record.createdFolders) {
      for (auto it = record.createdFolders->rbegin(); it != record.createdFolders->rend(); ++it) {
        ::rmdir(it->c_str());
      }
    }
    return target.substr(home.size() + 1);
  }
};

TEST(FilingEndToEnd, TidiesADownloadsFolderAndUndoes) {
  test::TempDir dir;
  Desk desk;
  desk.home = dir.file("home");
  desk.texts = dir.file("texts");
  auto made =
      test::run({"/bin/bash", "-c", makeDownloads, "make-downloads", desk.home, desk.texts});
  ASSERT_EQ(made.status, 0) << made.err;

  // The user's saved rules: documents get a tidy name where they are.
  desk.rules = FilingRule::merged({FilingRule(DownloadKind::document, true, "", true)});
  desk.sources["statement.pdf"] = {"https://billing.example.com/invoices/42",
                                   "https://s3.amazonaws.com/bucket/42.pdf"};
  desk.sources["order-7781.pdf"] = {nullopt, "https://files.shop.example.co.uk/r/7781.pdf"};
  desk.clients["statement.pdf"] = "Acme";

  FilingJournal journal;
  const std::string nonUTF8 = "caf\xe9.png";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {".DS_Store", "skip: Hidden file"},
      {"id_rsa", "skip: Looks like keys or passwords"},
      {"old.pdf", "skip: From before sorting was on"},
      {"report.pdf", "wait"},
      {"report.pdf.crdownload", "wait"},
      {"Setup.dmg", "open"},
      {nonUTF8, "no plan"},
      {"statement.pdf", "Documents/Invoices/Acme/2024-05-01_example_invoice-2024-0042.pdf"},
      {"order-7781.pdf", "Documents/Receipts/2024/2024-03-03_example_receipt-r-7781.pdf"},
      {"Document (1).pdf", "Downloads/2024-05-01_document.pdf"},
      {"Photo.JPG", "Pictures/Downloads/Photo-2.JPG"},
  };
  for (const auto& [name, outcome] : expected) {
    EXPECT_EQ(desk.tidy(name, journal), outcome) << name;
  }
  ASSERT_EQ(journal.records.size(), 4u);
  EXPECT_EQ(journal.records[2].createdFolders,
            (std::vector<std::string>{desk.home + "/Documents/Receipts",
                                      desk.home + "/Documents/Receipts/2024"}));

  // A plan holds only for the disk it saw: a file that appears at the target meanwhile is
  // never replaced.
  const std::string late = desk.home + "/Downloads/late.png";
  ASSERT_TRUE(files::writeFileAtomically(late, "png"));
  const auto plan =
      FilingPlanner::plan(late, DownloadKind::image, desk.rules[3], nullopt,
                          FilingTokens(nullopt, nullopt, may1FilingEndToEnd), desk.home, desk.zone,
                          [](const std::string& path) { return files::exists(path); });
  ASSERT_TRUE(plan);
  ASSERT_TRUE(files::writeFileAtomically(plan->target, "someone else's"));
  EXPECT_FALSE(moveWithoutReplacing(plan->source, plan->target));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readAll(plan->target), "someone else's");
  ASSERT_TRUE(files::removeFile(late));
  ASSERT_TRUE(files::removeFile(plan->target));

  // Saved, read by python3, loaded back.
  const std::string journalPath = desk.home + "/.local/share/Kelvo/filing-journal.json";
  {
    FilingJournalFile file(journalPath, [] { return filedAt; });
    ASSERT_TRUE(file.save(journal));
  }
  EXPECT_EQ(files::stat(journalPath)->mode, 0600u);
  auto python = test::run(
      {"/usr/bin/python3", "-c",
       "import json, os, sys, datetime\n"
       "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
       "ats = {datetime.datetime.fromisoformat(r['at']).isoformat() for r in d['records']}\n"
       "print(len(d['records']), len(d['handled']), sorted(ats), "
       "oct(os.stat(sys.argv[1]).st_mode & 0o777), [r.get('client') for r in d['records']])\n",
       journalPath});
  ASSERT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, "4 5 ['2026-12-15T06:30:00+00:00'] 0o600 [None, None, None, 'Acme']\n");
  FilingJournal loaded;
  {
    FilingJournalFile file(journalPath, [] { return filedAt; });
    loaded = file.load();
  }
  EXPECT_EQ(loaded, journal);

  // Undo the invoice (its place is free) and the receipt (a new download took its place).
  const FilingRecord invoice = loaded.records[3];
  const FilingRecord receipt = loaded.records[2];
  ASSERT_EQ(invoice.kind, DownloadKind::invoice);
  ASSERT_EQ(receipt.kind, DownloadKind::receipt);
  EXPECT_EQ(desk.undo(invoice, loaded), "Downloads/statement.pdf");
  ASSERT_TRUE(files::writeFileAtomically(desk.home + "/Downloads/order-7781.pdf", "new"));
  EXPECT_EQ(desk.undo(receipt, loaded), "Downloads/order-7781-2.pdf");
  EXPECT_EQ(loaded.filed(0).size(), 2u);
  // An undone download is not filed again by itself.
  EXPECT_EQ(verdictText(desk.gate("statement.pdf", loaded)), "skip: Already handled");
  {
    FilingJournalFile file(journalPath, [] { return filedAt; });
    ASSERT_TRUE(file.save(loaded));
    EXPECT_EQ(file.load(), loaded);
  }

  std::set<std::string> everything;
  listFiles(desk.home, "", everything);
  const std::set<std::string> paths = {
      ".local/share/Kelvo/filing-journal.json",
      "Downloads/.DS_Store",
      "Downloads/2024-05-01_document.pdf",
      "Downloads/Setup.dmg",
      "Downloads/" + nonUTF8,
      "Downloads/id_rsa",
      "Downloads/old.pdf",
      "Downloads/order-7781-2.pdf",
      "Downloads/order-7781.pdf",
      "Downloads/report.pdf",
      "Downloads/report.pdf.crdownload",
      "Downloads/statement.pdf",
      "Pictures/Downloads/Photo-2.JPG",
      "Pictures/Downloads/Photo.JPG",
  };
  EXPECT_EQ(everything, paths);
  // The folders made for the undone filings are gone; the ones that were there stay.
  EXPECT_FALSE(files::exists(desk.home + "/Documents/Invoices"));
  EXPECT_FALSE(files::exists(desk.home + "/Documents/Receipts"));
  EXPECT_TRUE(files::exists(desk.home + "/Documents"));
  EXPECT_EQ(readAll(desk.home + "/Pictures/Downloads/Photo.JPG"), "taken");
}

}  // namespace
}  // namespace kelvo
