/*
 * Checks how a finished download is turned into a FilingPlan, or into nullopt when the file should
 * stay where it is. A plan call takes the source path, its kind, an optional rule, an optional
 * clean name, tokens, a home folder, a time zone and an existence callback. The tests supply that
 * callback themselves, so occupied names are simulated and the sequence of lookups can be checked.
 * Further tests cover how a folder is shortened to a route, which folders have to be created
 * before a move, and how actions map to and from their names.
 */
#include "Files/FilingPlanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvo {

// Readable failures: the plan's fields rather than its bytes.
void PrintTo(const FilingPlan& plan, std::ostream* out) {
  *out << toString(plan.action) << " " << plan.source << " -> " << plan.target << " ("
       << toString(plan.kind) << ")";
}

namespace {

using std::nullopt;
using Action = FilingPlan::Action;

const calendar::TimeZone utcFilingPlanner = calendar::TimeZone::utc();
constexpr Date may1FilingPlanner = 1714557600;  // 2024-05-01 10:00:00 UTC
// A `~` in a rule's destination stands for this folder. It need not exist on the machine running
// the tests, because existence is answered by the callback.
const std::string home = "/Users/u";

// Searches the built-in rules in order and returns a copy of the first match, so the cases follow
// the shipped destinations rather than repeating them.
FilingRule defaultRule(DownloadKind kind) {
  for (const FilingRule& rule : FilingRule::defaults()) {
    if (rule.kind == kind) return rule;
  }
  // Reached for a kind without a built-in rule, such as `other`. The arguments are kind, enabled,
  // destination and rename, so this rule is switched off.
  return FilingRule(kind, false, "", false);
}

// A disk that holds exactly `taken`, and remembers what the planner asked about.
struct FakeDisk {
  // Matched as exact strings: "/a/" and "/a" are different entries, so paths must be spelled the
  // way the planner spells them.
  std::set<std::string> taken;
  // Kept in call order, repeats included, so a test can check the sequence and not just the set of
  // lookups.
  std::vector<std::string> asked;
  FilingPlanner::Exists exists() {
    // Captures `this`, so the FakeDisk must outlive the callback and stay at the same address
    // while it is in use.
    return [this](const std::string& path) {
      asked.push_back(path);
      return taken.count(path) > 0;
    };
  }
};

// Runs the planner once per table row and compares the whole optional, so a row expecting nullopt
// fails if a plan comes back. Such rows cover a missing, disabled or mismatched rule, a refused
// destination or name, and a file that would end up exactly where it already is.
TEST(FilingPlanner, Plans) {
  struct Case {
    const char* what;
    std::string source;
    DownloadKind kind;
    std::optional<FilingRule> rule;
    // The name without its extension. The extension comes from the source and is lower-cased when
    // this base is applied: Invoice.PDF becomes ...invoice-42.pdf, while Photo.JPG, moved without
    // a clean base, keeps its capitals.
    std::optional<std::string> cleanBase;
    // Fills a folder level in the default invoice destination. With nullopt that level disappears:
    // Invoices/Acme/ becomes Invoices/, with no empty component left behind.
    std::optional<std::string> client;
    // Most rows leave this empty although the source is a file, so a plan does not depend on the
    // source being reported as present.
    std::set<std::string> taken;
    std::optional<FilingPlan> expected;
  };
  const std::string dl = "/Users/u/Downloads/";
  // An empty destination means the file stays in its own folder, so renaming is the one change
  // this rule can make.
  const FilingRule documentsInPlace(DownloadKind::document, true, "", true);
  // In "lands on itself" the base is "report": report.pdf is taken, and the next candidate,
  // report-2.pdf, is the source, so nothing would change and there is no plan. "same folder
  // written otherwise" needs ~/Downloads/./ normalized before it is compared with the source's
  // folder. "installer opened" ignores the clean base and keeps target equal to source. Bytes that
  // are not UTF-8 rule out a plan when they are in the source or the clean base, but in a client
  // they become U+FFFD, since that text just names a folder.
  const Case cases[] = {
      {"no rule", dl + "a.png", DownloadKind::image, nullopt, nullopt, nullopt, {}, nullopt},
      {"disabled rule",
       dl + "a.mp4",
       DownloadKind::video,
       defaultRule(DownloadKind::video),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"rule of another kind",
       dl + "a.png",
       DownloadKind::image,
       defaultRule(DownloadKind::invoice),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"installer opened",
       dl + "Setup.dmg",
       DownloadKind::installer,
       defaultRule(DownloadKind::installer),
       "setup-1",
       nullopt,
       {},
       FilingPlan(dl + "Setup.dmg", dl + "Setup.dmg", Action::openInstaller,
                  DownloadKind::installer)},
      {"installer into Applications",
       dl + "Setup.dmg",
       DownloadKind::installer,
       FilingRule(DownloadKind::installer, true, "~/Applications/Installers", false),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"outside home",
       dl + "Setup.dmg",
       DownloadKind::installer,
       FilingRule(DownloadKind::installer, true, "/tmp", false),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"image moved",
       dl + "Photo.JPG",
       DownloadKind::image,
       defaultRule(DownloadKind::image),
       nullopt,
       nullopt,
       {},
       FilingPlan(dl + "Photo.JPG", "/Users/u/Pictures/Downloads/Photo.JPG", Action::move,
                  DownloadKind::image)},
      {"image name taken",
       dl + "Photo.JPG",
       DownloadKind::image,
       defaultRule(DownloadKind::image),
       nullopt,
       nullopt,
       {"/Users/u/Pictures/Downloads/Photo.JPG"},
       FilingPlan(dl + "Photo.JPG", "/Users/u/Pictures/Downloads/Photo-2.JPG",
                  Action::moveAndRename, DownloadKind::image)},
      {"invoice for a client",
       dl + "Invoice.PDF",
       DownloadKind::invoice,
       defaultRule(DownloadKind::invoice),
       "2024-05-01_example_invoice-42",
       "Acme",
       {},
       FilingPlan(dl + "Invoice.PDF",
                  "/Users/u/Documents/Invoices/Acme/2024-05-01_example_invoice-42.pdf",
                  Action::moveAndRename, DownloadKind::invoice)},
      {"invoice without client",
       dl + "Invoice.PDF",
       DownloadKind::invoice,
       defaultRule(DownloadKind::invoice),
       "2024-05-01_example_invoice-42",
       nullopt,
       {},
       FilingPlan(dl + "Invoice.PDF",
                  "/Users/u/Documents/Invoices/2024-05-01_example_invoice-42.pdf",
                  Action::moveAndRename, DownloadKind::invoice)},
      {"renamed in place",
       dl + "Report.DOCX",
       DownloadKind::document,
       documentsInPlace,
       "2024-05-01_report",
       nullopt,
       {},
       FilingPlan(dl + "Report.DOCX", dl + "2024-05-01_report.docx", Action::rename,
                  DownloadKind::document)},
      {"in place, no renaming",
       dl + "Report.DOCX",
       DownloadKind::document,
       FilingRule(DownloadKind::document, true, "", false),
       "2024-05-01_report",
       nullopt,
       {},
       nullopt},
      {"in place, empty clean base",
       dl + "Report.DOCX",
       DownloadKind::document,
       documentsInPlace,
       "",
       nullopt,
       {},
       nullopt},
      {"lands on itself",
       dl + "report-2.pdf",
       DownloadKind::document,
       documentsInPlace,
       "report",
       nullopt,
       {dl + "report.pdf", dl + "report-2.pdf"},
       nullopt},
      {"keeps its own name",
       dl + "report.pdf",
       DownloadKind::document,
       documentsInPlace,
       "report",
       nullopt,
       {dl + "report.pdf"},
       nullopt},
      {"same folder written otherwise",
       dl + "a.pdf",
       DownloadKind::document,
       FilingRule(DownloadKind::document, true, "~/Downloads/./", false),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"moved under its own name",
       dl + "a.pdf",
       DownloadKind::document,
       FilingRule(DownloadKind::document, true, "~/Documents", true),
       "a",
       nullopt,
       {},
       FilingPlan(dl + "a.pdf", "/Users/u/Documents/a.pdf", Action::move, DownloadKind::document)},
      {"clean base naming another folder",
       dl + "a.pdf",
       DownloadKind::document,
       documentsInPlace,
       "../Library/a",
       nullopt,
       {},
       nullopt},
      {"clean base of dots",
       dl + "a",
       DownloadKind::document,
       documentsInPlace,
       "..",
       nullopt,
       {},
       nullopt},
      {"relative source",
       "Downloads/a.png",
       DownloadKind::image,
       defaultRule(DownloadKind::image),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"source not UTF-8",
       dl + "caf\xe9.png",
       DownloadKind::image,
       defaultRule(DownloadKind::image),
       nullopt,
       nullopt,
       {},
       nullopt},
      {"clean base not UTF-8",
       dl + "a.pdf",
       DownloadKind::document,
       documentsInPlace,
       "caf\xe9",
       nullopt,
       {},
       nullopt},
      {"client not UTF-8 is repaired",
       dl + "i.pdf",
       DownloadKind::invoice,
       defaultRule(DownloadKind::invoice),
       "x",
       "Caf\xe9",
       {},
       FilingPlan(dl + "i.pdf", "/Users/u/Documents/Invoices/Caf\uFFFD/x.pdf",
                  Action::moveAndRename, DownloadKind::invoice)},
  };
  for (const Case& c : cases) {
    // A new disk per row, so neither taken names nor recorded lookups carry over to the next one.
    FakeDisk disk{c.taken, {}};
    const FilingTokens tokens(c.client, nullopt, may1FilingPlanner);
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the streamed
    // name tells which row failed.
    EXPECT_EQ(FilingPlanner::plan(c.source, c.kind, c.rule, c.cleanBase, tokens, home,
                                  utcFilingPlanner, disk.exists()),
              c.expected)
        << c.what;
  }
}

// Follows the numbering step by step: Photo.JPG and Photo-2.JPG are taken, so Photo-3.JPG is the
// third lookup and the target. Numbering starts at 2, and the number goes before the extension.
TEST(FilingPlanner, AsksOnlyAboutCandidatesInOrder) {
  FakeDisk disk{
      {"/Users/u/Pictures/Downloads/Photo.JPG", "/Users/u/Pictures/Downloads/Photo-2.JPG"}, {}};
  auto plan = FilingPlanner::plan("/Users/u/Downloads/Photo.JPG", DownloadKind::image,
                                  defaultRule(DownloadKind::image), nullopt,
                                  FilingTokens(nullopt, nullopt, may1FilingPlanner), home,
                                  utcFilingPlanner, disk.exists());
  // Stops the test here if there is no plan, since the lines below dereference it.
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->target, "/Users/u/Pictures/Downloads/Photo-3.JPG");
  // The list ends at the first free name and does not contain the source path. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(disk.asked, (std::vector<std::string>{"/Users/u/Pictures/Downloads/Photo.JPG",
                                                  "/Users/u/Pictures/Downloads/Photo-2.JPG",
                                                  "/Users/u/Pictures/Downloads/Photo-3.JPG"}));
  // Both hold: the folder changes, and the number makes the name differ from the source's.
  EXPECT_TRUE(plan->moves());
  EXPECT_TRUE(plan->renames());
  EXPECT_EQ(plan->route(home), (std::vector<std::string>{"Pictures", "Downloads"}));

  // A download whose name is not UTF-8 is never even looked at.
  disk.asked.clear();
  EXPECT_FALSE(FilingPlanner::plan(
      "/Users/u/Downloads/\xff.png", DownloadKind::image, defaultRule(DownloadKind::image), nullopt,
      FilingTokens(nullopt, nullopt, may1FilingPlanner), home, utcFilingPlanner, disk.exists()));
  // The record was cleared just before the call, so an empty list shows that the refusal came
  // before the first lookup.
  EXPECT_TRUE(disk.asked.empty());
}

// Covers the end of the numbering, where counting on gives way to a random suffix so that the
// search stays bounded.
TEST(FilingPlanner, EveryNumberedNameTaken) {
  // All of base, base-2 ... base-1000 are taken: the target carries a random suffix.
  const std::regex numbered(R"(/Users/u/Documents/Invoices/inv(-([0-9]+))?\.pdf)");
  int asked = 0;
  // Computes the answer from the path instead of listing a thousand names, and counts the calls
  // through the captured reference.
  auto exists = [&](const std::string& path) {
    ++asked;
    std::smatch match;
    // A path outside the numbered form is free, which lets through a random suffix containing a
    // letter.
    if (!std::regex_match(path, match, numbered)) return false;
    // Group 2 holds the digits and is unmatched for plain inv.pdf, which counts as taken. A random
    // suffix made of digits alone, such as 12345678, is read as a number above 1000 and is
    // therefore free; eight digits still fit an int.
    return !match[2].matched || std::stoi(match[2].str()) <= 1000;
  };
  auto plan = FilingPlanner::plan(
      "/Users/u/Downloads/x.pdf", DownloadKind::invoice, defaultRule(DownloadKind::invoice), "inv",
      FilingTokens(nullopt, nullopt, may1FilingPlanner), home, utcFilingPlanner, exists);
  ASSERT_TRUE(plan);
  // The suffix differs between runs, so its shape is checked instead: eight lower-case hexadecimal
  // digits.
  EXPECT_TRUE(std::regex_match(plan->target,
                               std::regex(R"(/Users/u/Documents/Invoices/inv-[0-9a-f]{8}\.pdf)")))
      << plan->target;
  EXPECT_EQ(plan->action, Action::moveAndRename);
  // inv.pdf and inv-2 to inv-1000 make 1000 lookups; the last one is for the name with the random
  // suffix.
  EXPECT_EQ(asked, 1001);
}

// Checks how a folder path is cut down to its telling last parts, relative to a home folder.
TEST(FilingPlan, Routes) {
  struct Case {
    std::string folder;
    // Set per row, because the same folder gives a different route when it lies outside home:
    // Documents/Invoices/Acme yields Invoices and Acme for its owner, but just Acme for /Users/u.
    std::string home;
    std::vector<std::string> route;
  };
  // Inside home, the home part is removed, then one leading Documents or Desktop if something
  // follows it, and at most the last three names remain: a/b/c/d gives b, c, d. Outside home, or
  // for home itself, the last name is left. /Users/meg is not inside /Users/me, so whole
  // components must be compared, not string prefixes. A trailing slash on home, `~`, and `.` or
  // `..` parts are resolved first.
  const Case cases[] = {
      {"/Users/me/Documents/Invoices/Acme/2024", "/Users/me", {"Invoices", "Acme", "2024"}},
      {"/Users/me/Documents", "/Users/me", {"Documents"}},
      {"/Users/me/Desktop/Scans", "/Users/me", {"Scans"}},
      {"/Users/me/Pictures/Downloads", "/Users/me", {"Pictures", "Downloads"}},
      {"/Users/me/a/b/c/d", "/Users/me", {"b", "c", "d"}},
      {"/Users/me", "/Users/me", {"me"}},
      {"/Volumes/Disk/Files", "/Users/me", {"Files"}},
      {"/Users/me/Documents/Documents", "/Users/me", {"Documents"}},
      {"/Users/meg/x", "/Users/me", {"x"}},
      {"/Users/me/Documents/Invoices/Acme", "/Users/me/", {"Invoices", "Acme"}},
      {"/Users/me/./Documents//Invoices/../Bills/", "/Users/me", {"Bills"}},
      {"~/Desktop/Scans", "/Users/me", {"Scans"}},
      {"/Users/me/Documents/Invoices/Acme", "/Users/u", {"Acme"}},
      {"/Volumes/Disk/Bills", "/Users/u", {"Bills"}},
      {"/", "/Users/me", {"/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilingPlan::route(c.folder, c.home), c.route) << c.folder;
  }
}

// The result lists parents before children, so creating the folders in that order works.
TEST(FilingPlanner, MissingFolders) {
  FakeDisk disk{{"/Users/u/Documents", "/Users/u", "/Users"}, {}};
  EXPECT_EQ(FilingPlanner::missingFolders("/Users/u/Documents/Invoices/Acme", disk.exists()),
            (std::vector<std::string>{"/Users/u/Documents/Invoices",
                                      "/Users/u/Documents/Invoices/Acme"}));
  // The set holds this path without the slash and matches exactly, so the slash has to be dropped
  // before the lookup.
  EXPECT_EQ(FilingPlanner::missingFolders("/Users/u/Documents/", disk.exists()),
            std::vector<std::string>{});
  // `x/..` is resolved first; otherwise x would be reported as a folder to create.
  EXPECT_EQ(FilingPlanner::missingFolders("/Users/u/Documents/x/../y", disk.exists()),
            std::vector<std::string>{"/Users/u/Documents/y"});
  // The root is never asked about or listed.
  disk.taken.clear();
  // Removes the lookups made by the calls above, which would otherwise come first in the list
  // compared below.
  disk.asked.clear();
  EXPECT_EQ(FilingPlanner::missingFolders("/a/b", disk.exists()),
            (std::vector<std::string>{"/a", "/a/b"}));
  // Lookups run from the deepest folder upwards, the reverse of the order in which the missing
  // folders are returned.
  EXPECT_EQ(disk.asked, (std::vector<std::string>{"/a/b", "/a"}));
  EXPECT_EQ(FilingPlanner::missingFolders("/", disk.exists()), std::vector<std::string>{});
  // A relative path gives an empty list even though nothing exists on this disk, so an empty
  // result does not prove that the folder is there.
  EXPECT_EQ(FilingPlanner::missingFolders("a/b", disk.exists()), std::vector<std::string>{});
}

TEST(FilingPlan, Actions) {
  const std::pair<Action, const char*> names[] = {{Action::move, "move"},
                                                  {Action::rename, "rename"},
                                                  {Action::moveAndRename, "moveAndRename"},
                                                  {Action::openInstaller, "openInstaller"}};
  for (const auto& [action, name] : names) {
    EXPECT_EQ(toString(action), name);
    EXPECT_EQ(filingActionFromString(name), action);
    // /a and /b share a folder and differ in name, yet a plan with Action::move reports moves()
    // and not renames(): both answers follow the action, not the paths.
    FilingPlan plan("/a", "/b", action, DownloadKind::other);
    EXPECT_EQ(plan.moves(), action == Action::move || action == Action::moveAndRename) << name;
    EXPECT_EQ(plan.renames(), action == Action::rename || action == Action::moveAndRename) << name;
  }
  // Names are matched with their exact case, and unknown text gives nullopt rather than a default
  // action.
  EXPECT_EQ(filingActionFromString("Move"), nullopt);
  EXPECT_EQ(filingActionFromString(""), nullopt);
}

}  // namespace
}  // namespace kelvo
