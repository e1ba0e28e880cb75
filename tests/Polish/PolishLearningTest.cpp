/*
 * Covers learning from what a writer changes after a polish: deciding whether later text is an
 * edit, scoring word overlap, choosing examples for a draft, and keeping them in a store. The
 * store tests add, remove or clear examples and then compare three views: the list in memory, the
 * bytes on disk and what decodeFile makes of them. Most use a fresh temporary folder, so no state
 * passes between tests. The clock is injected where a file name depends on the time.
 */
#include "Polish/PolishLearning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using std::nullopt;

// The number goes into the last two bytes, high byte first, so idOf(1) ends in 0001 and idOf(256)
// in 0100. The 0xAB in front puts letters into the text form, without which the upper and lower
// case checks would prove nothing.
uuid::Uuid idOf(int n) {
  uuid::Uuid id;
  id.bytes[15] = static_cast<std::uint8_t>(n);
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  id.bytes[0] = 0xAB;
  return id;
}

PolishExample example(int n, std::string app, Date date, std::string before = "draft text") {
  return PolishExample{idOf(n), std::move(app), std::move(before), "polished", "after", date};
}

// A file that cannot be opened gives an empty string, not an error, so a comparison with expected
// bytes fails on a missing file as well.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeAll(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> asideCopies(const std::string& folder) {
  std::vector<std::string> names;
  // Directory order is unspecified. Comparing the result with a list is sound only while at most
  // one copy is expected.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string modeOfPolishLearning(const std::string& path) {
  // stat prints the mode in octal with a newline, which is why the expected values end in "\n".
  return test::run({"stat", "-c", "%a", path}).out;
}

TEST(PolishLearning, Edit) {
  // Four words and a tail: 23 characters plus 77. The rows below change just the tail, so four of
  // five words stay shared and the length alone decides.
  const std::string hundred = "alpha beta gamma delta " + std::string(77, 'x');  // 100 characters
  ASSERT_EQ(hundred.size(), 100u);
  struct Row {
    std::string polished;
    std::optional<std::string> later;
    std::optional<std::string> expected;
  };
  // The later text is trimmed before it is compared and returned, so added blanks are no edit. Its
  // length may run from half to twice that of the polished text: 23 + 27 = 50 passes and 23 + 26 =
  // 49 does not, 23 + 177 = 200 passes and 23 + 178 = 201 does not.
  const std::vector<Row> rows = {
      {"See you at 3.", nullopt, nullopt},
      {"See you at 3.", " \n ", nullopt},
      {"See you at 3.", "  See you at 3.\n", nullopt},
      {"See you at three.", "  See you at 3 then.\n", "See you at 3 then."},
      // Length bounds are inclusive: 50 and 200 pass, 49 and 201 do not.
      {hundred, hundred.substr(0, 50), hundred.substr(0, 50)},
      {hundred, "alpha beta gamma delta " + std::string(27, 'y'),
       "alpha beta gamma delta " + std::string(27, 'y')},
      {hundred, "alpha beta gamma delta " + std::string(26, 'y'), nullopt},
      {hundred, "alpha beta gamma delta " + std::string(177, 'x'),
       "alpha beta gamma delta " + std::string(177, 'x')},
      {hundred, "alpha beta gamma delta " + std::string(178, 'x'), nullopt},
      // An empty polished text: any short later text passes the length test, but shares no word.
      {"", "ab", nullopt},
      {"Totally different words here", "Nothing alike at all now", nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PolishLearning::edit(row.polished, row.later), row.expected)
        << row.polished.substr(0, 30) << " / " << row.later.value_or("(none)").substr(0, 30);
  }
}

TEST(PolishLearning, Similarity) {
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("", ""), 1.0);
  // Punctuation yields no words, so both sides are empty and count as equal; with one side empty
  // the score is 0.
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("?!", "..."), 1.0);
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("", "word"), 0.0);
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("word", ""), 0.0);
  // Repeated words are matched one for one: one a and one b are shared, counted on both sides and
  // divided by all six words, giving 4/6. Comparing sets of words would give 1.
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("a a b", "a b b"), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("a b b", "a a b"), 4.0 / 6.0);
  // Case is ignored and the apostrophe splits a word, so "Don't" equals "don t". The next line
  // asks the same case folding of non-ASCII letters.
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("Don't STOP", "don t stop"), 1.0);
  EXPECT_DOUBLE_EQ(PolishLearning::similarity("Ünïcode wörds", "ünïcode WÖRDS"), 1.0);
}

TEST(PolishLearning, Select) {
  const std::vector<PolishExample> examples = {
      example(1, "mail", 100, "quarterly budget review meeting"),
      example(2, "chat", 300, "an ox is by me"),            // only short words
      example(3, "chat", 200, "quarterly budget numbers"),  // another app, shared words
      example(4, "mail", 400, "nothing in common"),         // same app: exactly 0.3
      example(5, "mail", 500, "nothing in common"),         // same score, newer
  };
  auto ids = [](const std::vector<PolishExample>& list) {
    std::vector<int> out;
    // The last byte is enough here because the ids run from 1 to 5.
    for (const auto& e : list) out.push_back(e.id.bytes[15]);
    return out;
  };
  const std::string draft = "Is the quarterly budget ready? An ox by me.";
  // Example 1 leads with both the app and shared words, and 3 follows on words alone. Examples 4
  // and 5 tie on the app alone, so the newer comes first. Example 2 shares only short words such
  // as "an" and "ox", which do not count, and drops out although it is newer than 1 and 3.
  EXPECT_EQ(ids(PolishLearning::select(examples, draft, "mail", 10)),
            (std::vector<int>{1, 3, 5, 4}));
  EXPECT_EQ(ids(PolishLearning::select(examples, draft, "mail", 2)), (std::vector<int>{1, 3}));
  EXPECT_TRUE(PolishLearning::select(examples, draft, "mail", 0).empty());
  // A negative limit acts like zero; it must not turn into a huge unsigned count.
  EXPECT_TRUE(PolishLearning::select(examples, draft, "mail", -3).empty());
  // Neither app nor words match, so nothing is returned: examples without any score do not fill up
  // the limit.
  EXPECT_EQ(ids(PolishLearning::select(examples, "", "other", 10)), (std::vector<int>{}));
}

TEST(PolishLearningStore, KeepsTwentyPerApp) {
  test::TempDir dir;
  PolishLearningStore store(dir.file("examples.json"));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(store.add(example(i, "mail", 1000 + i), false), PolishLearningStore::Added::saved);
  // This is older than every mail example, so it would be the first to go if the limit of twenty
  // counted all apps together.
  ASSERT_EQ(store.add(example(100, "chat", 1), false), PolishLearningStore::Added::saved);
  // The 21st mail example pushes out the oldest mail example and nothing of the chat app.
  EXPECT_EQ(store.add(example(20, "mail", 2000), false), PolishLearningStore::Added::saved);
  auto mail = store.examples("mail");
  ASSERT_EQ(mail.size(), 20u);
  EXPECT_EQ(mail.front().id, idOf(1));
  EXPECT_EQ(mail.back().id, idOf(20));
  EXPECT_EQ(store.examples("chat").size(), 1u);
  // One dated before all the others removes itself, and the call still says it was stored.
  EXPECT_EQ(store.add(example(21, "mail", 5), false), PolishLearningStore::Added::saved);
  EXPECT_EQ(store.examples("mail"), mail);
  EXPECT_EQ(PolishLearning::decodeFile(readAll(dir.file("examples.json"))), store.all());
}

TEST(PolishLearningStore, RefusesExcludedAppsAndWritesNothing) {
  test::TempDir dir;
  const std::string path = dir.file("sub/examples.json");
  PolishLearningStore store(path);
  // The flag is the caller's own exclusion and refuses even an ordinary app. The next two calls
  // pass false and are refused by their app id.
  EXPECT_EQ(store.add(example(1, "mail", 1), true), PolishLearningStore::Added::notLearned);
  EXPECT_EQ(store.add(example(2, "com.1password.1password", 1), false),
            PolishLearningStore::Added::notLearned);
  EXPECT_EQ(store.add(example(3, "com.apple.loginwindow", 1), false),
            PolishLearningStore::Added::notLearned);
  EXPECT_TRUE(store.all().empty());
  // A successful write would create the folder, so its absence shows that nothing was written.
  EXPECT_FALSE(files::exists(dir.file("sub")));
}

TEST(PolishLearningStore, RemoveAndClearSaveEveryTime) {
  test::TempDir dir;
  const std::string path = dir.file("examples.json");
  PolishLearningStore store(path);
  store.remove(idOf(9));  // nothing to remove, the file is still written
  EXPECT_EQ(readAll(path), "[]");
  store.add(example(1, "mail", 1), false);
  store.add(example(2, "chat", 2), false);
  store.add(example(3, "mail", 3), false);
  // Ids compare as bytes: the same id read back in lower case is the same identity.
  store.remove(*uuid::Uuid::parse(text::lowercased(idOf(1).text())));
  EXPECT_EQ(store.all().size(), 2u);
  store.clear(std::string("mail"));
  EXPECT_EQ(store.all(), (std::vector<PolishExample>{example(2, "chat", 2)}));
  store.clear(nullopt);
  EXPECT_TRUE(store.all().empty());
  EXPECT_EQ(readAll(path), "[]");
}

TEST(PolishLearningStore, WithoutLocationLivesInMemory) {
  PolishLearningStore store(nullopt);
  EXPECT_EQ(store.add(example(1, "mail", 1, "quarterly budget"), false),
            PolishLearningStore::Added::saved);
  EXPECT_EQ(store.relevant("budget", "mail", 5).size(), 1u);
  store.remove(idOf(1));
  EXPECT_TRUE(store.all().empty());
}

TEST(PolishLearningStore, FileIsReadByPython) {
  test::TempDir dir;
  const std::string folder = dir.file("polish/learned");
  const std::string path = folder + "/examples.json";
  {
    PolishLearningStore store(path);
    PolishExample odd = example(7, "web:gmail", 765015900.5);
    // One string with a byte that is invalid in UTF-8, characters JSON must escape, and a letter
    // that must stay unescaped.
    odd.before = "stray \xFF byte, \"quotes\", a tab\t and \u00E9";
    store.add(odd, false);
    store.add(example(8, "mail", 978307200), false);
  }
  EXPECT_EQ(modeOfPolishLearning(folder), "700\n");
  EXPECT_EQ(modeOfPolishLearning(path), "600\n");
  // Parsing and dumping again must reproduce the file exactly, which rules out extra spaces and
  // escaped non-ASCII letters. Dates are stored as seconds since 2001-01-01 UTC, 978307200 seconds
  // after the Unix epoch, so the second example's date becomes 0. A failed assert leaves the
  // output without "ok" and its traceback in err.
  const std::string script = R"(
import json, sys, uuid
raw = open(sys.argv[1], encoding="utf-8").read()
data = json.loads(raw)
assert raw == json.dumps(data, separators=(",", ":"), ensure_ascii=False), raw
assert [list(e) for e in data] == [["id", "app", "before", "polished", "after", "date"]] * 2
for e in data:
    assert str(uuid.UUID(e["id"])).upper() == e["id"], e["id"]
assert data[0]["date"] + 978307200 == 765015900.5
assert data[1]["date"] == 0
assert data[0]["before"] == "stray \ufffd byte, \"quotes\", a tab\t and \u00e9", data[0]["before"]
print("ok")
)";
  const test::RunResult result = test::run({"python3", "-c", script, path});
  EXPECT_EQ(result.out, "ok\n") << result.err;
  // Read back by a new store, the stray byte stays repaired.
  PolishLearningStore again(path);
  ASSERT_EQ(again.all().size(), 2u);
  EXPECT_EQ(again.all()[0].before, "stray \uFFFD byte, \"quotes\", a tab\t and \u00E9");
  EXPECT_EQ(again.all()[0].date, 765015900.5);
}

TEST(PolishLearningStore, UndecodableFileLoadsEmptyAndIsMovedAsideBeforeTheFirstWrite) {
  test::TempDir dir;
  const std::string path = dir.file("examples.json");
  // The "polished" key is absent, so this is valid JSON that still does not decode.
  const std::string lacking =
      R"([{"id":"AB000000-0000-0000-0000-000000000001","app":"mail","before":"b","after":"a","date":1}])";
  writeAll(path, lacking);
  // The fixed clock makes the name of the moved file predictable: 1765000000 is 2025-12-06
  // 05:46:40 UTC.
  PolishLearningStore store(path, [] { return 1765000000.0; });
  EXPECT_TRUE(store.all().empty());
  EXPECT_TRUE(asideCopies(dir.path()).empty());  // reading never moves anything
  store.add(example(1, "mail", 2), false);
  EXPECT_EQ(asideCopies(dir.path()),
            (std::vector<std::string>{"examples.json.corrupt-20251206T054640"}));
  // The moved file keeps the old bytes unchanged, while the new one holds just the list in memory.
  EXPECT_EQ(readAll(dir.file("examples.json.corrupt-20251206T054640")), lacking);
  EXPECT_EQ(PolishLearning::decodeFile(readAll(path)), store.all());
  // Once aside, later writes replace the new file in place.
  store.add(example(2, "mail", 3), false);
  EXPECT_EQ(asideCopies(dir.path()).size(), 1u);
}

TEST(PolishLearningStore, FifoLoadsEmptyAndIsNotMovedAside) {
  test::TempDir dir;
  const std::string path = dir.file("examples.json");
  // Asserted, because without the FIFO the path would merely be absent and the rest would pass for
  // the wrong reason. Opening a FIFO for reading normally waits for a writer.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  PolishLearningStore store(path);  // must not block on the FIFO
  EXPECT_TRUE(store.all().empty());
  store.add(example(1, "mail", 2), false);
  EXPECT_TRUE(asideCopies(dir.path()).empty());
}

TEST(PolishLearningStore, DecodesLeniently) {
  using PolishLearning::decodeFile;
  // Keys in another order, an unknown key and a lower-case id are all accepted; the id comes back
  // in upper case and the date moved to the Unix epoch.
  const std::string good =
      R"({"date":1.5,"after":"a","polished":"p","before":"b","app":"x","id":"ab000000-0000-0000-0000-000000000001","extra":1})";
  auto decoded = decodeFile("[" + good + "]");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_EQ((*decoded)[0].id.text(), "AB000000-0000-0000-0000-000000000001");
  EXPECT_EQ((*decoded)[0].date, 1.5 + 978307200);
  // This asks for a value, not for entries: an empty list is a success, unlike the missing result
  // for the texts below.
  EXPECT_TRUE(decodeFile("[]"));
  // One bad entry spoils the whole list: the good example followed by {} gives no result rather
  // than one example.
  const std::vector<std::string> bad = {
      "", "{}", "[1]", "[" + good + ",{}]", R"([{"id":"nope"}])", "[" + good};
  for (const std::string& text : bad) {
    EXPECT_FALSE(decodeFile(text)) << text;
  }
}

TEST(PolishLearningStore, ConcurrentChangesLeaveTheNewestListOnDisk) {
  test::TempDir dir;
  const std::string path = dir.file("examples.json");
  PolishLearningStore store(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread has its own app, so the limits do not interfere: 4 apps with 25 adds each keep
    // 20 and leave 80.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i)
        store.add(example(t * 100 + i, "app" + std::to_string(t), i), false);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.all().size(), 80u);
  // Saves from different threads may follow each other closely. An older list written last would
  // show up here as a difference between file and memory.
  EXPECT_EQ(PolishLearning::decodeFile(readAll(path)), store.all());
}

}  // namespace
}  // namespace kelvo
