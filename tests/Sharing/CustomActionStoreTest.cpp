/*
 * Checks the path of a shared action into the store: add() gives it an id, saves the list as JSON,
 * and a later store on the same path reads it back as actions ready to run. Python reads one saved
 * file independently to pin its format. The other tests cover what happens when the file is
 * lenient, damaged, too large or not a regular file. Times are passed in by the caller, so ids,
 * stored dates and the names of moved files can be predicted.
 */
#include "Sharing/CustomActionStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Only the title and the format vary: the title decides the id, and the format decides the
// sentence added to "Do the thing".
SharedAction shared(std::string title, ActionOutputFormat format = ActionOutputFormat::plain) {
  return SharedAction{std::move(title), "Do the thing", format, {AIInputKind::text},
                      "sparkles",       std::nullopt,   {"k"}};
}

// Unix seconds for 2027-01-15 08:00:00 UTC. The half second is exact in a double, so it shows
// whether fractions survive the file.
constexpr double kNow = 1'800'000'000.5;

TEST(SharedAction, FormatsAndEffectiveInstruction) {
  struct Case {
    ActionOutputFormat format;
    const char* raw;
    std::string instruction;
  } cases[] = {
      {ActionOutputFormat::plain, "plain", "Go"},
      {ActionOutputFormat::markdown, "markdown", "Go Format the result as Markdown."},
      {ActionOutputFormat::list, "list", "Go Format the result as a short bulleted list."},
      {ActionOutputFormat::csv, "csv", "Go Output only CSV with a header row."},
      {ActionOutputFormat::json, "json", "Go Output only valid JSON."},
      {ActionOutputFormat::code, "code", "Go Output only code, with no commentary."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.format), c.raw);
    EXPECT_EQ(actionOutputFormatFromString(c.raw), c.format);
    SharedAction action{"T", "Go", c.format, {}, "", std::nullopt, {}};
    EXPECT_EQ(action.effectiveInstruction(), c.instruction);
  }
  // Raw names match exactly: case counts and white space is not trimmed.
  for (const char* raw : {"Markdown", " json", "", "plain "}) {
    EXPECT_EQ(actionOutputFormatFromString(raw), std::nullopt) << raw;
  }
  // The format sentence is appended with its leading space even when there is no instruction to
  // separate it from.
  SharedAction empty{"T", "", ActionOutputFormat::csv, {}, "", std::nullopt, {}};
  EXPECT_EQ(empty.effectiveInstruction(), " Output only CSV with a header row.");
}

TEST(CustomActionStore, Ids) {
  test::TempDir dir;
  CustomActionStore store(dir.file("actions.json"));
  // The rows run in order against one store, so an id depends on the rows before it. "summarize!"
  // reduces to the same name as "Summarize" and gets the next number, while a title with nothing
  // usable becomes "action". The name part is cut at 40 characters: 39 "b" plus "-c" makes 41, and
  // the cut leaves the hyphen at the end.
  struct Case {
    std::string title;
    std::string id;
  } cases[] = {
      {"Summarize", "custom-summarize"},
      {"Summarize", "custom-summarize-2"},
      {"summarize!", "custom-summarize-3"},
      {"Fix", "custom-fix"},
      {"!!!", "custom-action"},
      {"", "custom-action-2"},
      {std::string(60, 'a'), "custom-" + std::string(40, 'a')},
      {std::string(39, 'b') + " c", "custom-" + std::string(39, 'b') + "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.add(shared(c.title), "import", kNow).id, c.id);
  // Removing an action frees its id. The next "Summarize" takes the lowest free number, 2,
  // although 3 is still in use.
  store.remove("custom-summarize-2", kNow);
  EXPECT_EQ(store.add(shared("Summarize"), std::nullopt, kNow).id, "custom-summarize-2");
  EXPECT_EQ(store.actions().back().id, "custom-summarize-2");  // new ones go last
}

TEST(CustomActionStore, FileIsReadBackByPython) {
  test::TempDir dir;
  // Neither folder exists yet, so the first save has to create both.
  std::string path = dir.file("sub/folder/actions.json");
  {
    CustomActionStore store(path);
    SharedAction action = shared("Tidy", ActionOutputFormat::json);
    action.hotkeySuggestion = "\u2318T";
    store.add(action, "https://example.com/share", kNow);
    store.add(shared("Plain"), std::nullopt, kNow + 1);
  }
  // The mask drops the file type bits. Both the file and the new folder are open to their owner
  // alone.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The file is one line of compact JSON. addedAt is stored as Unix seconds less 978,307,200, so
  // kNow is written as 821,692,800.5. Absent optional fields are left out instead of being written
  // as null.
  std::string script =
      "import json,sys\n"
      "raw=open(sys.argv[1],encoding='utf-8').read()\n"
      "d=json.loads(raw)\n"
      "assert '\\n' not in raw and ', ' not in raw\n"
      "assert d[0]['addedAt']==1800000000.5-978307200, d[0]['addedAt']\n"
      "assert d[0]['outputFormat']=='json' and d[0]['inputs']==['text']\n"
      "assert d[0]['origin']=='https://example.com/share'\n"
      "assert 'origin' not in d[1] and 'hotkeySuggestion' not in d[1]\n"
      "print('ok')\n";
  auto result = test::run({"python3", "-c", script, path});
  EXPECT_EQ(result.out, "ok\n") << result.err;
  // A second store has just the file to go by, so this shows that addedAt is converted back to the
  // same Unix time.
  CustomActionStore again(path);
  ASSERT_EQ(again.actions().size(), 2u);
  EXPECT_EQ(again.actions()[0].addedAt, kNow);
  EXPECT_EQ(again.actions()[0].hotkeySuggestion, "\u2318T");
  AIAction action = again.aiActions()[0];
  EXPECT_EQ(action.instruction, "Do the thing Output only valid JSON.");
  EXPECT_EQ(action.id, "custom-tidy");
}

TEST(CustomActionStore, LenientDecoding) {
  // Unknown values do not cost the user the action: the format "poetry" adds no sentence to the
  // prompt, the input "video" gives way to text, a null origin counts as absent, and the extra key
  // is ignored.
  std::string element =
      R"({"id":"custom-x","title":"X","prompt":"P","outputFormat":"poetry","inputs":["video"],)"
      R"("icon":"i","keywords":[],"addedAt":0,"origin":null,"extra":1})";
  auto decoded = CustomActionStore::decode("[" + element + "]");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  const auto& stored = (*decoded)[0];
  EXPECT_EQ(stored.origin, std::nullopt);
  AIAction action = stored.aiAction();
  EXPECT_EQ(action.instruction, "P");
  EXPECT_EQ(action.inputs, std::set<AIInputKind>{AIInputKind::text});
  EXPECT_EQ(CustomActionStore::encode(*decoded).find("origin"), std::string::npos);
  // A missing required key or a wrong shape rejects the whole list. The result is nullopt, which
  // is distinct from a valid empty list.
  for (std::string bad : {
           std::string(R"([{"id":"a","title":"X","prompt":"P","outputFormat":"plain","inputs":[],)"
                       R"("icon":"i","addedAt":0}])"),  // no keywords
           std::string(R"({"not":"a list"})"),
           std::string("[1]"),
           std::string("nope"),
       }) {
    EXPECT_EQ(CustomActionStore::decode(bad), std::nullopt) << bad;
  }
}

// The 16 MiB cap is well above the largest file written here. A failed read gives "", the same as
// an empty file.
std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 24).value_or("");
}

// Matches on the file name alone, so the name of the temporary folder cannot count as a hit, but
// returns full paths that can be read.
std::vector<std::string> corruptCopies(const test::TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    if (name.find(".corrupt-") != std::string::npos) out.push_back(entry.path());
  }
  return out;
}

TEST(CustomActionStore, DamagedFileIsMovedAsideBeforeTheFirstSave) {
  std::string noKeywords =
      R"([{"id":"custom-a","title":"A","prompt":"P","outputFormat":"plain","inputs":["text"],)"
      R"("icon":"i","addedAt":0}])";
  std::string oversized = "[" + std::string(CustomActionStore::maxFileBytes - 1, ' ') + "]";
  oversized.insert(1, " ");  // 2,097,153 bytes of valid JSON
  // Both samples parse as JSON. The first lacks a required key and the second is over the size
  // cap, and the store treats them alike.
  for (const std::string& damaged : {noKeywords, oversized}) {
    test::TempDir dir;
    std::string path = dir.file("actions.json");
    ASSERT_TRUE(files::writeFileAtomically(path, damaged, 0600));
    CustomActionStore store(path);
    EXPECT_TRUE(store.actions().empty());
    EXPECT_EQ(readAll(path), damaged);  // reading never writes
    // The first save moves the unusable file aside and then writes a new one in its place. The
    // copy's name carries the time passed to add() in UTC, without the fraction.
    store.add(shared("New"), std::nullopt, kNow);
    auto copies = corruptCopies(dir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], path + ".corrupt-20270115T080000");
    EXPECT_EQ(readAll(copies[0]), damaged);
    EXPECT_EQ(CustomActionStore(path).actions().size(), 1u);
    // The time is ten seconds later, so a second move would get another name and show up in the
    // count.
    store.remove("custom-new", kNow + 10);  // only the first save moves anything
    EXPECT_EQ(corruptCopies(dir).size(), 1u);
  }
  {
    // Exactly 2 MiB is still read.
    test::TempDir dir;
    std::string path = dir.file("actions.json");
    // Two brackets and maxFileBytes - 2 spaces make exactly the cap. It is an empty list, so the
    // save below has nothing to move aside.
    std::string exact = "[" + std::string(CustomActionStore::maxFileBytes - 2, ' ') + "]";
    ASSERT_TRUE(files::writeFileAtomically(path, exact, 0600));
    CustomActionStore store(path);
    store.add(shared("New"), std::nullopt, kNow);
    EXPECT_TRUE(corruptCopies(dir).empty());
  }
}

TEST(CustomActionStore, NonRegularPathReadsEmptyAndIsNeverMoved) {
  test::TempDir dir;
  std::string path = dir.file("actions.json");
  // Makes a folder at the path of the file itself, so that both reading and saving fail.
  ASSERT_TRUE(files::makeDirectories(path));
  CustomActionStore store(path);
  EXPECT_TRUE(store.actions().empty());
  store.add(shared("New"), std::nullopt, kNow);
  EXPECT_EQ(store.actions().size(), 1u);  // kept in memory although the save failed
  EXPECT_TRUE(corruptCopies(dir).empty());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(CustomActionStore, RemoveOfAnUnknownIdRewritesTheFileUnchanged) {
  test::TempDir dir;
  std::string path = dir.file("actions.json");
  CustomActionStore store(path);
  store.add(shared("One"), std::nullopt, kNow);
  std::string before = readAll(path);
  // Comparing the bytes also shows that encoding the same list twice gives the same text.
  store.remove("custom-none", kNow);
  EXPECT_EQ(readAll(path), before);
}

}  // namespace
}  // namespace kelvo
