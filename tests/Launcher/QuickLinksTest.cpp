/*
 * Checks keyword matching, template filling and the stored list of quick links. The pure parts are
 * driven by tables of typed text and expected results, and the percent-encoding is compared with
 * python3's own quote. The store tests write real files in temporary folders and then open a
 * second store on the same path, so what is on disk is checked apart from what the first store
 * holds in memory. Failures are staged by taking away the lock file, by writing damaged contents,
 * or by a seam that makes one file step return an error inside a forked child.
 */
#include "Launcher/QuickLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "Platform/OrderedFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Handed to the stores as a fixed clock, so that names built from the time can be foretold: the
// damaged-file test expects 20270115T080000 in the name of the copy.
constexpr double kNowQuickLinks = 1'800'000'000;  // 2027-01-15T08:00:00Z

TEST(QuickLinkTest, MatchesTheFirstWordAsKeyword) {
  struct Case {
    const char* text;
    const char* id;  // nullptr: no match
    const char* query;
  };
  // Outer white space is dropped and the split falls at the first space after the keyword. A
  // second space there belongs to the query, so "g  cats" gives " cats". A keyword alone matches
  // with an empty query, while "gcats" is one word and no keyword.
  const Case cases[] = {
      {"g cats", "google", "cats"},
      {"G cats", "google", "cats"},
      {"g", "google", ""},
      {"g  cats", "google", " cats"},
      {"\t g cats dogs \t", "google", "cats dogs"},
      {"wiki Ada Lovelace", "wikipedia", "Ada Lovelace"},
      {"zz cats", nullptr, ""},
      {"", nullptr, ""},
      {" \t ", nullptr, ""},
      {"gcats", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = QuickLink::match(c.text, QuickLink::defaults());
    // Must stop the test on a mismatch: the checks below read c.id and c.query as a match, and
    // c.id is null in the rows that expect none.
    ASSERT_EQ(found.has_value(), c.id != nullptr);
    if (found) {
      EXPECT_EQ(found->link.id, c.id);
      EXPECT_EQ(found->query, c.query);
    }
  }
  // The first of two links with one keyword wins, whatever the case of either.
  std::vector<QuickLink> twice = {
      {"a", "A", "Ka", "https://a.example/{query}", "i", std::nullopt, false},
      {"b", "B", "kA", "https://b.example/{query}", "i", std::nullopt, false}};
  EXPECT_EQ(QuickLink::match("KA x", twice)->link.id, "a");
}

TEST(QuickLinkTest, FillsTemplatesIntoCheckedAddresses) {
  // Builds links that differ in their template alone, so a result below depends on nothing else.
  auto with = [](const char* templateText) {
    return QuickLink{"t", "T", "t", templateText, "i", std::nullopt, false};
  };
  const QuickLink& google = QuickLink::defaults().front();
  // The & comes out as %26, so typed text stays inside the q parameter and cannot begin another
  // one.
  EXPECT_EQ(google.url("a&b c", std::nullopt), "https://www.google.com/search?q=a%26b%20c");
  // The raw query is put in as typed: a space makes the text no address at all.
  EXPECT_EQ(with("https://x.example/?q={raw}").url("a&b", std::nullopt),
            "https://x.example/?q=a&b");
  EXPECT_EQ(with("https://x.example/?q={raw}").url("a b", std::nullopt), std::nullopt);
  // Placeholder names are matched whatever their case, and each occurrence is filled. The slash
  // becomes %2F, which keeps the query within one path segment.
  EXPECT_EQ(with("https://x.example/{Query}/{query}").url("a/b", std::nullopt),
            "https://x.example/a%2Fb/a%2Fb");
  // The text itself comes back, never a re-serialised form.
  EXPECT_EQ(with("maps://?q={query}").url("x", std::nullopt), "maps://?q=x");
  // A missing clipboard fills in as empty text and does not make the address fail. A clipboard
  // that is present is encoded like the query, so "1 2" gives 1%202.
  EXPECT_EQ(with("https://x.example/?c={clipboard}").url("", std::nullopt),
            "https://x.example/?c=");
  EXPECT_EQ(with("https://x.example/?c={clipboard}").url("", std::string("1 2")),
            "https://x.example/?c=1%202");
  // The scheme is judged without regard to case, and it has to be there: "{query}" filled with 1
  // is just "1", and "//x.example/1" has no scheme either.
  for (const char* refused :
       {"javascript:alert({query})", "JavaScript:alert({query})", "file:///etc/{query}",
        "data:text/html,{query}", "{query}", "//x.example/{query}"}) {
    EXPECT_EQ(with(refused).url("1", std::nullopt), std::nullopt) << refused;
  }
  EXPECT_TRUE(with("https://x.example/?q={query}").takesQuery());
  EXPECT_TRUE(with("https://x.example/?q={Query}").takesQuery());
  // Neither {raw} nor {clipboard} counts as taking a query, although {raw} is filled from the
  // query text.
  EXPECT_FALSE(with("https://x.example/?q={raw}&c={clipboard}").takesQuery());
}

// The encoding leaves exactly what python3's quote leaves with the same safe set.
TEST(QuickLinkTest, EncodingAgreesWithPython) {
  // Covers reserved marks, two- and three-byte characters, a percent sign, control characters and
  // quotes. The tab and newline are encoded by both sides, so python still prints one line for
  // each query.
  const std::vector<std::string> queries = {
      "a&b c", "x+y=z?#/", "é€ 日本", "100% ~ok!$'()*,;:@", "tab\tnew\nline", "\"<>[]{}|\\^`"};
  std::string script =
      "import sys\nfrom urllib.parse import quote\n"
      "for q in sys.argv[1:]: print(quote(q, safe=\"-._~!$'()*,;:@\"))";
  std::vector<std::string> argv = {"python3", "-c", script};
  // The queries go in as separate arguments with no shell between, so quotes and backslashes reach
  // python's sys.argv[1:] unchanged.
  argv.insert(argv.end(), queries.begin(), queries.end());
  test::RunResult result = test::run(argv);
  ASSERT_EQ(result.status, 0) << result.err;
  QuickLink link{"t", "T", "t", "https://x.example/?q={query}", "i", std::nullopt, false};
  std::string expected;
  for (const std::string& query : queries) {
    auto filled = link.url(query, std::nullopt);
    ASSERT_TRUE(filled) << query;
    // Cuts off the fixed front of the address, leaving the encoded query, and adds the line end
    // that python's print writes.
    expected += filled->substr(std::string("https://x.example/?q=").size()) + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

TEST(QuickLinkTest, BuiltInList) {
  const auto& links = QuickLink::defaults();
  ASSERT_EQ(links.size(), 17u);
  std::vector<std::string> ids;
  for (const QuickLink& link : links) {
    ids.push_back(link.id);
    // One link is the fallback, and it is google; a second one, or none, fails here.
    EXPECT_EQ(link.isFallback, link.id == "google") << link.id;
    EXPECT_FALSE(link.openWith);
    EXPECT_TRUE(link.takesQuery()) << link.id;
    EXPECT_TRUE(link.url("x y", std::nullopt)) << link.id;
    // Maps is the one built-in link allowed a scheme other than https.
    if (link.id != "maps") {
      EXPECT_TRUE(link.templateText.starts_with("https://")) << link.id;
    }
  }
  // The order is part of the contract: matching takes the first link with a keyword, and other
  // tests here rely on google being first, duckduckgo second and github third.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"google", "duckduckgo", "github", "linear", "youtube", "maps",
                                      "gmaps", "wikipedia", "translate", "amazon", "stackoverflow",
                                      "npm", "claude", "chatgpt", "perplexity", "gmail", "drive"}));
}

// Reads in binary so that contents compare byte for byte. A file that cannot be opened gives an
// empty string, which then fails the comparison with what was saved.
std::string readAllQuickLinks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QuickLinkStoreTest, KeepsTheUsersListInOrder) {
  test::TempDir dir;
  const std::string path = dir.file("Kelvo/quicklinks.json");
  QuickLink mine{"mine", "Mine", "m", "https://m.example/?q={query}", "star", "Browser", false};
  {
    // This store lives in an inner scope and is gone before the next one opens the path, so the
    // later checks rest on the file alone.
    QuickLinkStore store(path, [] { return kNowQuickLinks; });
    EXPECT_EQ(store.links(), QuickLink::defaults());  // no file yet: nothing written either
    EXPECT_FALSE(files::exists(path));
    store.upsert(mine);
    // Index 2 is github. An upsert whose id is already in the list replaces that link where it
    // stands, while a new id goes to the end.
    QuickLink changed = QuickLink::defaults()[2];
    changed.name = "Code search";
    store.upsert(changed);
    store.remove("npm");
    // Removing an unknown id leaves the list as it is, so the count below is 17 + 1 - 1 = 17.
    store.remove("not-there");
  }
  QuickLinkStore reread(path, [] { return kNowQuickLinks; });
  std::vector<QuickLink> links = reread.links();
  ASSERT_EQ(links.size(), 17u);
  EXPECT_EQ(links[2].name, "Code search");  // kept its place
  EXPECT_EQ(links.back(), mine);            // appended
  EXPECT_TRUE(std::none_of(links.begin(), links.end(),
                           [](const QuickLink& link) { return link.id == "npm"; }));

  // Reads the file with another JSON parser to pin its format: the template is stored under
  // "template", and openWith is left out altogether when a link has none.
  test::RunResult result = test::run({"python3", "-c",
                                      "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                      "print(sorted(d[0]), d[-1]['openWith'], 'openWith' in d[0])",
                                      path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "['icon', 'id', 'isFallback', 'keyword', 'name', 'template'] Browser False\n");

  // A saved empty list stays empty when read again. It must not be taken for a missing file, which
  // would bring the built-in links back.
  reread.save({});
  EXPECT_TRUE(QuickLinkStore(path).links().empty());
  reread.resetToDefaults();
  EXPECT_EQ(QuickLinkStore(path).links(), QuickLink::defaults());
}

// Another process's save found once this store's lock was lost (its lock file taken away,
// the file written) is read at the next change, which makes this run's refused changes on it
// link by link: an added or changed link and a removal are made, and a reset takes out the
// links this run had and leaves the other process's new link where it is.
TEST(QuickLinkStoreTest, ChangesRefusedAfterAnotherProcesssSaveAreMadeOnIt) {
  const QuickLink mine{"mine", "Mine",       "m",  "https://m.example/?q={query}",
                       "",     std::nullopt, false};
  const QuickLink theirs{"theirs", "Theirs", "t", "https://t.example/", "", std::nullopt, false};
  const QuickLink later{"later", "Later", "l", "https://l.example/", "", std::nullopt, false};
  struct Case {
    const char* name;
    bool reset;
  } cases[] = {{"a link added and one removed", false}, {"the list reset", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("quicklinks.json");
    QuickLinkStore store(path, [] { return kNowQuickLinks; });
    // Puts the store in the state the case needs: a change of its own is saved before the lock
    // file disappears.
    ASSERT_TRUE(store.upsert(mine));
    ASSERT_TRUE(files::removeFile(path + ".lock"));
    // Their list starts from this store's links, so it holds mine as well: 17 built-in links, mine
    // and theirs make 19.
    std::vector<QuickLink> theirList = store.links();
    theirList.push_back(theirs);
    const std::string saved = encodeQuickLinks(theirList).value_or("");
    ASSERT_TRUE(files::writeFileAtomically(path, saved));
    // The refused change returns false and must not touch the file, or the other process's save
    // would be lost.
    EXPECT_FALSE(c.reset ? store.resetToDefaults() : store.remove("npm"));
    EXPECT_EQ(readAllQuickLinks(path), saved);
    EXPECT_TRUE(store.upsert(later));
    // The refused change and the new one are both expected on top of their list: one link is taken
    // out, later goes to the end, and theirs keeps its place. Had the reset been applied as a
    // whole list, theirs would be missing.
    std::vector<QuickLink> expected = theirList;
    std::erase_if(expected, [&](const QuickLink& link) {
      return link.id == (c.reset ? std::string("mine") : std::string("npm"));
    });
    expected.push_back(later);
    // Memory and disk are checked separately, since a merge could be shown without being saved.
    EXPECT_EQ(store.links(), expected);
    EXPECT_EQ(QuickLinkStore(path).links(), expected);
  }
}

// A whole list saved while the file could not be read (the store shows the built-in list a
// failed read left) gives way to the user's list once the file reads again: the next change
// shows the user's links, with a reorder made on them, and is saved, as is every one after.
TEST(QuickLinkStoreTest, AWholeListSavedWhileTheFileCouldNotBeReadGivesWayToTheUsersList) {
  const std::vector<QuickLink>& builtIn = QuickLink::defaults();
  const QuickLink own{"own", "Own", "o", "https://o.example/?q={query}", "", std::nullopt, false};
  const QuickLink added{"added", "Added", "a", "https://a.example/", "", std::nullopt, false};
  const QuickLink next{"next", "Next", "n", "https://n.example/", "", std::nullopt, false};
  // The user's list: their own link first, GitHub renamed, npm removed.
  std::vector<QuickLink> users = builtIn;
  // The edits by index come before the insert at the front. Afterwards index 2 would be
  // duckduckgo, not github.
  users[2].name = "Code";
  std::erase_if(users, [](const QuickLink& link) { return link.id == "npm"; });
  users.insert(users.begin(), own);
  // Moves DuckDuckGo to the end of a list.
  auto duckLast = [](std::vector<QuickLink> list) {
    auto duck = std::find_if(list.begin(), list.end(),
                             [](const QuickLink& link) { return link.id == "duckduckgo"; });
    std::rotate(duck, duck + 1, list.end());
    return list;
  };
  enum class Change { reorder, reset, addThenReset };
  const struct {
    const char* name;
    files::OrderedFileSeam at;
    int error;
    Change change;
    std::vector<QuickLink> shown;  // after the next change, before it adds `next`
  } cases[] = {
      {"a reorder, the file not open for lack of permission", files::OrderedFileSeam::openFile,
       EACCES, Change::reorder, duckLast(users)},
      {"a reset, the file not open for lack of permission", files::OrderedFileSeam::openFile,
       EACCES, Change::reset, users},
      {"an add then a reset, no descriptor left to look at the file",
       files::OrderedFileSeam::lstatFile, EMFILE, Change::addThenReset, users},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("quicklinks.json");
    const std::string saved = encodeQuickLinks(users).value_or("");
    ASSERT_TRUE(files::writeFileAtomically(path, saved));
    // Bits of the child's answer; 0 is right.
    constexpr int kNotBuiltIn = 1, kToldSaved = 2, kFileChanged = 4, kNextNotSaved = 8,
                  kNotShown = 16, kLaterNotSaved = 32;
    // Runs in a forked child so that the seam and the failed store state stay out of the test
    // process. Test macros failing in the child would not be counted by the parent, so each failed
    // step sets its own bit in the result.
    const int status = test::inForkedChild([&] {
      int result = 0;
      // Fails the chosen step with the case's errno and lets the other steps through with 0.
      files::setOrderedFileSeamForTesting(
          [&](files::OrderedFileSeam at) { return at == c.at ? c.error : 0; });
      QuickLinkStore store(path, [] { return kNowQuickLinks; });
      if (store.links() != builtIn) result |= kNotBuiltIn;
      bool told = false;
      switch (c.change) {
        case Change::reorder:
          told = store.save(duckLast(store.links()));
          break;
        case Change::reset:
          told = store.resetToDefaults();
          break;
        case Change::addThenReset:
          // The upsert is expected to return false, so the reset runs as well. If it returned
          // true, the reset would be skipped, but told would still be true and mark the case as
          // failed.
          told = store.upsert(added) || store.resetToDefaults();
          break;
      }
      if (told) result |= kToldSaved;
      if (readAllQuickLinks(path) != saved) result |= kFileChanged;
      // An empty function takes the seam away, so the file can be read again from here on.
      files::setOrderedFileSeamForTesting({});
      if (!store.upsert(next)) result |= kNextNotSaved;
      std::vector<QuickLink> shown = c.shown;
      shown.push_back(next);
      if (store.links() != shown) result |= kNotShown;
      // Shows that saving goes on working after the merge, and takes next out again so that the
      // file should end as exactly c.shown, which the parent checks.
      if (!store.remove("next")) result |= kLaterNotSaved;
      return result;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(QuickLinkStore(path).links(), c.shown);
  }
}

TEST(QuickLinkStoreTest, ADamagedFileSurvivesTheNextSave) {
  // Three kinds of damage: a list whose link lacks most of its fields, text that is not JSON, and
  // JSON that is not a list.
  for (const std::string& damaged :
       {std::string("[{\"id\": \"x\"}]"), std::string("not json"), std::string("{}")}) {
    SCOPED_TRACE(damaged);
    test::TempDir dir;
    const std::string path = dir.file("quicklinks.json");
    files::writeFileAtomically(path, damaged);
    QuickLinkStore store(path, [] { return kNowQuickLinks; });
    EXPECT_EQ(store.links(), QuickLink::defaults());
    // Reading alone must leave the damaged file as it is; the copy is looked for only after a
    // change.
    EXPECT_EQ(readAllQuickLinks(path), damaged);
    store.remove("npm");
    EXPECT_EQ(readAllQuickLinks(path + ".corrupt-20270115T080000"), damaged);
    // The change was made on the built-in list that was being shown: 17 links less npm.
    EXPECT_EQ(QuickLinkStore(path).links().size(), 16u);
  }
}

}  // namespace
}  // namespace kelvo
