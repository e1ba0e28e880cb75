/*
 * Checks ClipStore, the SQLite-backed store of clipboard clips and snippets, by calling its public
 * methods and comparing what comes back. Tests about the schema, rollback, migration or bytes on
 * disk work on a file in a TempDir and open a second connection through Raw, which reads the
 * tables past the store or plants triggers and old data for it to meet. Many others run on
 * ":memory:", which no second connection can reach. Clips go in through addText or store.add with
 * explicit times, mostly small numbers, so ordering by last use and cut-offs by age come out
 * exactly.
 */
#include "Stores/ClipStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "Platform/Files.h"
#include "Redactor.h"
#include "support/MergeReports.h"
#include "support/TempDir.h"
#include "support/ThreadPauses.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// A plain connection of our own, to look at and tamper with the file behind the store.
class Raw {
 public:
  // ADD_FAILURE marks the running test as failed without leaving it, so it can be used in a
  // constructor. SQLite normally hands back a handle even when opening fails, and the destructor
  // closes it either way.
  explicit Raw(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  ~Raw() { sqlite3_close(db_); }
  // Runs one or more statements and discards any rows. An error fails the test but does not stop
  // it, so later checks still run against whatever state the SQL left.
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
    }
    // SQLite allocates the message, so the caller must release it; after a success err is still
    // null and the call does nothing.
    sqlite3_free(err);
  }
  // Every row of a query, columns joined with "|", rows with "\n".
  std::string rows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return "";
    }
    std::string out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i) out += "|";
        const unsigned char* t = sqlite3_column_text(s, i);
        // The length comes from sqlite3_column_bytes, asked after the conversion to text, so
        // values with NUL bytes inside are kept whole. SQL NULL prints as the word NULL, which
        // tells it apart from an empty string.
        out +=
            t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, i)) : "NULL";
      }
    }
    sqlite3_finalize(s);
    return out;
  }
  // Meant for queries with one integer result, such as COUNT(*): std::stoll throws on an empty
  // result or on NULL.
  std::int64_t number(const std::string& sql) { return std::stoll(rows(sql)); }

 private:
  sqlite3* db_ = nullptr;
};

ClipContent text(const std::string& s) {
  return {"public.utf8-plain-text", s};
}

// The defaults restrict nothing except the number of rows, so a test names only the conditions it
// is about, and filter() asks for the first 500 clips of any kind and app.
ClipFilter filter(std::string text = "", std::optional<ClipKind> kind = std::nullopt,
                  bool pinnedOnly = false, std::optional<std::string> app = std::nullopt,
                  std::int64_t limit = 500) {
  ClipFilter f;
  f.text = std::move(text);
  f.kind = kind;
  f.pinnedOnly = pinnedOnly;
  f.app = std::move(app);
  f.limit = limit;
  return f;
}

// An id of 0 saves as a new snippet; any other id asks the store to update the snippet that has
// it.
Snippet snippet(std::string name, std::optional<std::string> keyword, std::string body,
                std::int64_t id = 0) {
  Snippet s;
  s.id = id;
  s.name = std::move(name);
  s.keyword = std::move(keyword);
  s.body = std::move(body);
  return s;
}

// Adds a clip with a single plain-text representation and uses the same string as title and
// searchable text. The content identifies a clip, so adding the same string again returns the id
// of the first one instead of making another.
std::int64_t addText(ClipStore& store, const std::string& s, Date at,
                     std::optional<std::string> app = std::nullopt,
                     std::optional<std::string> thumb = std::nullopt) {
  return store.add({text(s)}, ClipKind::text, s, s, app, std::nullopt, 0, 0, thumb, at).id;
}

std::vector<std::int64_t> idsOf(const std::vector<ClipRecord>& records) {
  std::vector<std::int64_t> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

// A file that is missing or cannot be read gives an empty string, so a search in an absent log
// finds nothing.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* kClipColumnNames =
    "id,hash,kind,title,plain,source_app,bundle_id,created_at,last_used_at,copy_count,pinned,"
    "byte_size,width,height,thumb_path,project_id";

TEST(ClipStore, FreshFileHasTheSchemaAndPrivateModes) {
  test::TempDir dir;
  const std::string folder = dir.file("data/Kelvo");
  const std::string path = folder + "/clipboard.sqlite";
  {
    // Neither data nor data/Kelvo exists yet, so opening the store has to create both. The inner
    // scope closes the store before its files are looked at.
    ClipStore store(path);
    addText(store, "x", 1);
  }

  EXPECT_EQ(files::stat(folder)->mode, 0700u);
  EXPECT_EQ(files::stat(path)->mode, 0600u);
  Raw raw(path);
  // WAL mode is recorded in the database file, so a separate connection reports it too.
  EXPECT_EQ(raw.rows("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('clips')"),
            kClipColumnNames);
  EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('clip_contents')"),
            "clip_id,type,data");
  EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('snippets')"),
            "id,name,keyword,body,use_count,updated_at,shown_body,shown_name,shown_keyword");
  EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('clips_fts')"),
            "title,plain,source_app");
  EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('clips_shown_fts')"),
            "text,source_app");
  // The patterns leave out the tables FTS5 makes for its own storage and SQLite's internal
  // objects, such as sqlite_sequence and automatic indexes, so that only names the store chose are
  // compared.
  EXPECT_EQ(raw.rows("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE "
                     "'clips_fts_%' AND name NOT LIKE 'clips_shown_fts_%' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY name"),
            "table clip_contents\ntable clips\ntable clips_fts\ntable clips_shown_fts\n"
            "index idx_clips_project\nindex idx_clips_used\ntable shown_state\ntable snippets");
  // AUTOINCREMENT keeps ids of deleted clips from coming back, and the UNIQUE hash is what lets a
  // repeated copy be recognised as the same clip.
  std::string clipsSQL = raw.rows("SELECT sql FROM sqlite_master WHERE name='clips'");
  EXPECT_NE(clipsSQL.find("id INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos);
  EXPECT_NE(clipsSQL.find("hash TEXT NOT NULL UNIQUE"), std::string::npos);
  EXPECT_NE(raw.rows("SELECT sql FROM sqlite_master WHERE name='clips_fts'")
                .find("fts5(title, plain, source_app, tokenize = 'unicode61 remove_diacritics 2')"),
            std::string::npos);
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name='idx_clips_used'"),
            "CREATE INDEX idx_clips_used ON clips(pinned DESC, last_used_at DESC)");
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name='idx_clips_project'"),
            "CREATE INDEX idx_clips_project ON clips(project_id)");
  // The schema version is not kept in user_version, which stays at SQLite's default of 0.
  EXPECT_EQ(raw.rows("SELECT user_version FROM pragma_user_version"), "0");
  for (const char* suffix : {"-wal", "-shm"}) {
    // The log and shared-memory files come and go with connections, so their mode is checked only
    // when they exist.
    if (auto st = files::stat(path + suffix)) {
      EXPECT_EQ(st->mode, 0600u) << suffix;
    }
  }

  // Opening again changes nothing.
  std::string before = raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  { ClipStore again(path); }
  EXPECT_EQ(raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), before);
}

TEST(ClipStore, MemoryDatabaseAndUnopenablePath) {
  ClipStore memory(":memory:");
  EXPECT_EQ(memory.count(std::nullopt, false), 0);
  addText(memory, "a", 1);
  EXPECT_EQ(memory.count(std::nullopt, false), 1);

  test::TempDir dir;
  // Puts a folder where the database file should be, which SQLite cannot open whatever the rights
  // of the user running the test.
  ASSERT_TRUE(files::makeDirectories(dir.file("folder.sqlite")));
  try {
    ClipStore store(dir.file("folder.sqlite"));
    // Reached only if the constructor returns. FAIL records the failure and leaves the test by
    // return, so the handler below does not see it.
    FAIL() << "a folder opened as a database";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.message(), "cannot open " + dir.file("folder.sqlite"));
  }
}

TEST(ClipStore, SameContentTwiceIsOneClipCountedTwice) {
  ClipStore store(":memory:");
  std::vector<ClipContent> contents{text("hello"), {"public.html", "<b>hello</b>"}};
  auto first = store.add(contents, ClipKind::rich, "Hello", "hello", std::nullopt, std::nullopt, 3,
                         4, "/t/1.png", 100);
  EXPECT_TRUE(first.isNew);
  // The same two representations in the other order must give the same fingerprint, so the repeat
  // has to find the first clip.
  std::vector<ClipContent> reversed{contents[1], contents[0]};
  auto second = store.add(reversed, ClipKind::text, "Other", "other", "Notes", "com.notes", 9, 9,
                          "/t/2.png", 200);
  EXPECT_EQ(second, (ClipStore::AddResult{first.id, false}));
  auto third =
      store.add(contents, ClipKind::text, "x", "x", "Mail", "com.mail", 0, 0, std::nullopt, 300);
  EXPECT_FALSE(third.isNew);

  auto clip = store.clip(first.id);
  ASSERT_TRUE(clip);
  // A repeat moves the last use (100 to 300), raises the count (1 to 3) and fills in the app and
  // bundle id that were missing. Kind, title, text, size, thumbnail and creation time stay those
  // of the first copy. The byte size is 5 for "hello" plus 12 for the HTML, 17.
  ClipRecord expected{first.id, ClipKind::rich, "Hello", "hello", "Notes", "com.notes", 100, 300,
                      3,        false,          17,      3,       4,       "/t/1.png"};
  EXPECT_EQ(*clip, expected);
  EXPECT_EQ(store.count(std::nullopt, false), 1);
  // The source app the repeat filled in is searched from then on; the one a later repeat names
  // replaces nothing.
  EXPECT_EQ(store.clips(filter("Notes")).size(), 1u);
  EXPECT_TRUE(store.clips(filter("Mail")).empty());
  EXPECT_EQ(store.clips(filter("", std::nullopt, false, "Notes")).size(), 1u);
}

TEST(ClipStore, RepresentationsRoundTripWholeIncludingNulBytes) {
  ClipStore store(":memory:");
  // The explicit length is needed: built from the literal alone, the string would end at the NUL
  // after 6 bytes instead of holding all 12.
  const std::string withNul("before\0after", 12);
  std::string image(256, '\0');
  // Fills the data with each byte value once, from 0 to 255, so a conversion to text anywhere on
  // the way would show.
  for (int i = 0; i < 256; ++i) image[i] = static_cast<char>(i);
  std::vector<ClipContent> contents{
      text(withNul), {"public.png", image}, {"public.empty", ""}, {"public.png", "later"}};
  auto id =
      store.add(contents, ClipKind::text, withNul, withNul, withNul, withNul, 0, 0, withNul, 1).id;
  auto clip = store.clip(id);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->title, withNul);
  EXPECT_EQ(clip->plain, withNul);
  EXPECT_EQ(clip->sourceApp, withNul);
  EXPECT_EQ(clip->bundleID, withNul);
  EXPECT_EQ(clip->thumbPath, withNul);
  // The size counts every representation passed in, also the first public.png that the later one
  // replaces: 12 + 256 + 0 + 5 = 273.
  EXPECT_EQ(clip->byteSize, static_cast<std::int64_t>(withNul.size() + image.size() + 5));

  auto stored = store.contents(id);
  // Sorting by type makes the comparison independent of the order in which contents returns the
  // representations.
  std::sort(stored.begin(), stored.end(),
            [](const ClipContent& a, const ClipContent& b) { return a.type < b.type; });
  // Two representations of one type leave the later one.
  std::vector<ClipContent> expected{{"public.empty", ""}, {"public.png", "later"}, text(withNul)};
  EXPECT_EQ(stored, expected);
  // The words after the NUL are searchable, and the fingerprint still finds the clip.
  EXPECT_EQ(idsOf(store.clips(filter("after"))), std::vector<std::int64_t>{id});
  EXPECT_FALSE(
      store.add(contents, ClipKind::text, "", "", std::nullopt, std::nullopt, 0, 0, std::nullopt, 2)
          .isNew);
  // An unknown id gives an empty list, not an error.
  EXPECT_TRUE(store.contents(999).empty());
}

TEST(ClipStore, FailedRecordingLeavesNoTrace) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  ClipStore store(path);
  auto kept = addText(store, "kept", 1);
  Raw raw(path);
  // The trigger becomes part of the file's schema, so it also acts on the store's own connection.
  // It lets the text representation through and refuses the one of type "bad", which makes the
  // recording fail when part of it may already be written.
  raw.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clip_contents WHEN NEW.type = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  try {
    store.add({text("new"), {"bad", "x"}}, ClipKind::text, "new", "new", "App", std::nullopt, 0, 0,
              std::nullopt, 2);
    FAIL() << "no error";
  } catch (const StoreError& e) {
    // message() is SQLite's text alone; what() puts "SQLite: " before it.
    EXPECT_EQ(e.message(), "refused by test");
    EXPECT_STREQ(e.what(), "SQLite: refused by test");
  }
  // The clip row, its representations and its full-text row have to be rolled back together, so
  // each table is left with only what belongs to the kept clip.
  EXPECT_EQ(raw.rows("SELECT group_concat(id) FROM clips"), std::to_string(kept));
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM clip_contents"), 1);
  EXPECT_EQ(raw.rows("SELECT group_concat(rowid) FROM clips_fts"), std::to_string(kept));
  // The store goes on working.
  EXPECT_TRUE(store
                  .add({text("new")}, ClipKind::text, "new", "new", std::nullopt, std::nullopt, 0,
                       0, std::nullopt, 3)
                  .isNew);
}

TEST(ClipStore, AppendSearchText) {
  ClipStore store(":memory:");
  auto empty = store
                   .add({{"public.png", "img"}}, ClipKind::image, "Image", "", std::nullopt,
                        std::nullopt, 1, 1, std::nullopt, 1)
                   .id;
  auto abc = addText(store, "abc", 2);
  // Text added to an empty clip gets no separator before it; otherwise a newline goes between old
  // and new. So "abc" becomes "abc\nzebra", and appending the empty string still adds its newline,
  // giving "abc\nzebra\n". An unknown id is ignored.
  store.appendSearchText(empty, "receipt total");
  store.appendSearchText(abc, "zebra");
  store.appendSearchText(abc, "");
  EXPECT_NO_THROW(store.appendSearchText(12345, "nothing"));
  EXPECT_EQ(store.clip(empty)->plain, "receipt total");
  EXPECT_EQ(store.clip(abc)->plain, "abc\nzebra\n");
  // The full-text row has to follow the change, or the added words could not be found. A word in a
  // query also matches as a prefix, as "zeb" does for "zebra".
  EXPECT_EQ(idsOf(store.clips(filter("receipt"))), std::vector<std::int64_t>{empty});
  EXPECT_EQ(idsOf(store.clips(filter("zeb"))), std::vector<std::int64_t>{abc});
}

TEST(ClipStore, DeleteReportsPathsOnlyOfCommittedDeletions) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  ClipStore store(path);
  int changes = 0;
  store.setOnItemsChanged([&] { ++changes; });

  // An empty list does nothing and notifies nobody, while a list with only unknown ids still
  // notifies once. Adding clips does not use this callback: the count goes from 1 to 2 below
  // although four clips are added in between.
  EXPECT_TRUE(store.deleteClips({}).empty());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(store.deleteClips({4242}).empty());
  EXPECT_EQ(changes, 1);

  auto a = addText(store, "alpha", 1, std::nullopt, "/thumbs/a.png");
  auto b = addText(store, "beta", 2, std::nullopt, "/thumbs/b.png");
  auto c = addText(store, "gamma", 3);
  auto d = addText(store, "delta", 4, std::nullopt, "/thumbs/d.png");
  Raw raw(path);
  // Makes the deletion of b alone fail, in the middle of a batch.
  raw.exec("CREATE TRIGGER keep BEFORE DELETE ON clips WHEN OLD.id = " + std::to_string(b) +
           " BEGIN SELECT RAISE(ABORT, 'kept by test'); END");
  // Each clip is deleted on its own, so the refusal of b does not undo d, c or a. The paths follow
  // the order of the request; c has no thumbnail, and b's must not be reported because its clip
  // still needs the file. The whole batch notifies once.
  EXPECT_EQ(store.deleteClips({d, b, c, a}),
            (std::vector<std::string>{"/thumbs/d.png", "/thumbs/a.png"}));
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(store.clip(b));
  // The failed deletion must also leave b its representation and its full-text row, or the clip
  // would remain without content or could not be found.
  EXPECT_EQ(store.contents(b).size(), 1u);
  EXPECT_EQ(raw.rows("SELECT group_concat(rowid) FROM clips_fts"), std::to_string(b));
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM clip_contents"), 1);
}

// The batch reads each clip's thumbnail before deleting it: with another process writing, it
// waits for the file instead of skipping every clip as if each deletion had failed.
TEST(ClipStore, DeleteWaitsForAnotherWriter) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  ClipStore store(path);
  auto a = addText(store, "alpha", 1, std::nullopt, "/thumbs/a.png");
  Raw other(path);
  // Takes the write lock at once, without changing anything, so the store's deletion meets a busy
  // database.
  other.exec("BEGIN IMMEDIATE");
  // Let go once the deletion is seen pausing for the lock, so that it met it whatever the
  // machine's speed (or once it ended without waiting, which the checks below then catch).
  const pid_t deleting = test::threadID();
  std::atomic<bool> ended{false};
  std::thread release([&] {
    while (!ended && !test::sleepingNow(deleting)) std::this_thread::yield();
    other.exec("COMMIT");
  });
  const auto deleted = store.deleteClips({a});
  // Has to be set before the join: if the deletion ended without ever pausing, the helper would
  // otherwise loop for ever and the join would not return.
  ended = true;
  release.join();
  EXPECT_EQ(deleted, std::vector<std::string>{"/thumbs/a.png"});
  EXPECT_FALSE(store.clip(a));
}

// Deletions commit at once; their words leave the database and its log with the merge that runs
// once deletions pause while the store stays open, or at the latest when the store closes.
TEST(ClipStore, DeletedTextDoesNotLingerInTheFiles) {
  struct Case {
    const char* name;
    // How long deletions must pause before the merge runs. With 50ms it runs while the store is
    // open; 1h is longer than the test lasts, which leaves the merge to the closing.
    std::chrono::steady_clock::duration settle;
    bool mergedAtClose;
    bool byTrim;
  };
  const std::string secret = "qqvexingsecretword";
  for (const Case& c : {Case{"deleted, merged after deletions pause", 50ms, false, false},
                        Case{"deleted, merged at close", 1h, true, false},
                        Case{"trimmed, merged after deletions pause", 50ms, false, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("clipboard.sqlite");
    test::MergeReports reports;
    // The long retry keeps a second attempt from hiding a merge that failed: the one report waited
    // for below is that of the first try.
    auto store = std::make_unique<ClipStore>(
        path, sqlite::FtsMergeOptions{.settle = c.settle, .retry = 1h, .report = reports.sink()});
    for (int i = 0; i < 20; ++i) addText(*store, "ordinary text number " + std::to_string(i), i);
    auto id = addText(*store, "pass " + secret, 5.5);  // among the oldest
    for (int i = 20; i < 40; ++i) addText(*store, "more text " + std::to_string(i), i + 100);
    if (c.byTrim) {
      // There are 41 clips and 30 may stay, so the 11 least recently used go: those at 0 to 5, the
      // secret at 5.5, and those at 6 to 9.
      EXPECT_EQ(store->trim(30, std::nullopt, 1000).size(), 0u);  // no thumbnails to report
    } else {
      store->deleteClips({id});
    }
    EXPECT_FALSE(store->clip(id));
    EXPECT_TRUE(store->clips(filter(secret)).empty());

    if (c.mergedAtClose) {
      EXPECT_TRUE(reports.all().empty());
      // Destroying the store is what triggers the merge here; in the other cases the store stays
      // open while the files are read.
      store.reset();
    }
    auto got = reports.waitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok) << got[0].error;
    EXPECT_EQ(got[0].atClose, c.mergedAtClose);

    Raw raw(path);
    // The three numbers are busy, pages in the log and pages checkpointed. All zero means the
    // checkpoint was not blocked and the log was cut to nothing, so the bytes read below are the
    // final state of the database file.
    EXPECT_EQ(raw.rows("PRAGMA wal_checkpoint(TRUNCATE)"), "0|0|0");
    // This special insert makes FTS5 verify its index and raises an error if the index is damaged,
    // so the merge must not have removed the word at the cost of the rest.
    raw.exec("INSERT INTO clips_fts(clips_fts) VALUES('integrity-check')");
    EXPECT_EQ(fileBytes(path).find(secret), std::string::npos);
    EXPECT_EQ(fileBytes(path + "-wal").find(secret), std::string::npos);
  }
}

TEST(ClipStore, TrimKeepsPinnedAndRecentClips) {
  ClipStore store(":memory:");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 7; ++i) {
    ids.push_back(addText(store, "clip " + std::to_string(i), 1000 + i, std::nullopt,
                          "/t/" + std::to_string(i)));
  }
  // Pins the two oldest clips, the ones that would be first to go if pins were ignored.
  store.setPinned(ids[0], true);
  store.setPinned(ids[1], true);
  int changes = 0;
  store.setOnItemsChanged([&] { ++changes; });

  // Five unpinned (2..6): the two least recently used go.
  auto paths = store.trim(3, std::nullopt, 2000);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/t/2", "/t/3"}));
  EXPECT_EQ(changes, 1);
  // A trim that finds nothing to remove must not notify.
  EXPECT_TRUE(store.trim(3, std::nullopt, 2000).empty());
  EXPECT_EQ(changes, 1);

  // By age: last used exactly maxAge ago stays, earlier goes, pinned stay whatever their age.
  EXPECT_EQ(store.trim(100, 1000.0 - 5, 2000), std::vector<std::string>{"/t/4"});
  // A negative count means no limit, not that nothing may be kept.
  EXPECT_EQ(store.trim(-1, std::nullopt, 2000), std::vector<std::string>{});
  EXPECT_EQ(store.count(std::nullopt, false), 4);
  auto cleared = store.clearUnpinned();
  std::sort(cleared.begin(), cleared.end());
  EXPECT_EQ(cleared, (std::vector<std::string>{"/t/5", "/t/6"}));
  // Only the pinned clips are left, the later used first: ids[1] at 1001, then ids[0] at 1000.
  EXPECT_EQ(idsOf(store.clips(filter())), (std::vector<std::int64_t>{ids[1], ids[0]}));
}

TEST(ClipStore, QueriesFilterAndOrder) {
  ClipStore store(":memory:");
  auto invoice = store
                     .add({text("Invoice 42")}, ClipKind::text, "Invoice 42", "Invoice 42", "Mail",
                          "com.mail.a", 0, 0, std::nullopt, 10)
                     .id;
  auto cafe = store
                  .add({text("cafe")}, ClipKind::text, "cafe", "cafe", "Notes", std::nullopt, 0, 0,
                       std::nullopt, 20)
                  .id;
  auto link = store
                  .add({text("https://x.io")}, ClipKind::link, "https://x.io", "https://x.io",
                       "Mail", "com.mail.b", 0, 0, std::nullopt, 30)
                  .id;
  // The earliest time of all, so its place at the head of the lists can come only from being
  // pinned.
  auto old = addText(store, "old pinned", 5);
  store.setPinned(old, true);

  struct Case {
    ClipFilter filter;
    std::vector<std::int64_t> expected;
  };
  // Search text is matched without regard to case or accents, so "Café" finds "cafe". Text without
  // any word, such as "#!? ,", filters nothing, and FTS5 operators like OR and NEAR are plain
  // words that here match no clip and cause no error. The app condition is exact, so "mail" finds
  // nothing where "Mail" finds two. Conditions combine, a limit of 0 gives no rows and -1 gives
  // all of them.
  const Case cases[] = {
      {filter(), {old, link, cafe, invoice}},
      {filter("inv"), {invoice}},
      {filter("Café"), {cafe}},
      {filter("#!? ,"), {old, link, cafe, invoice}},
      {filter("mail"), {link, invoice}},  // the source app is indexed
      {filter("\"OR\" NEAR("), {}},
      {filter("", ClipKind::link), {link}},
      {filter("", std::nullopt, true), {old}},
      {filter("", std::nullopt, false, "Mail"), {link, invoice}},
      {filter("", std::nullopt, false, "mail"), {}},
      {filter("x", ClipKind::link, false, "Mail"), {link}},
      {filter("", std::nullopt, false, std::nullopt, 2), {old, link}},
      {filter("", std::nullopt, false, std::nullopt, 0), {}},
      {filter("", std::nullopt, false, std::nullopt, -1), {old, link, cafe, invoice}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idsOf(store.clips(c.filter)), c.expected) << c.filter.text << " " << c.filter.limit;
  }

  EXPECT_EQ(store.count(std::nullopt, false), 4);
  EXPECT_EQ(store.count(ClipKind::text, false), 3);
  EXPECT_EQ(store.count(ClipKind::text, true), 1);
  EXPECT_EQ(store.count(std::nullopt, true), 1);

  // Clips are grouped by app name, the largest group first. The two Mail clips have different
  // bundle ids and still form one facet, which shows the id of the clip used last, at 30. The clip
  // without an app belongs to no facet.
  auto facets = store.appFacets(10);
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ(facets[0].name, "Mail");
  EXPECT_EQ(facets[0].bundleID, "com.mail.b");
  EXPECT_EQ(facets[0].count, 2);
  EXPECT_EQ(facets[1].name, "Notes");
  EXPECT_FALSE(facets[1].bundleID);
  EXPECT_EQ(store.appFacets(1).size(), 1u);

  // Reuse moves a clip to the front among the unpinned.
  store.touch(invoice, 40);
  EXPECT_EQ(idsOf(store.clips(filter())), (std::vector<std::int64_t>{old, invoice, link, cafe}));
  EXPECT_EQ(store.clip(invoice)->copyCount, 2);
  EXPECT_FALSE(store.clip(9999));
}

TEST(ClipStore, DefaultFilterReturnsAtMost500PinnedFirst) {
  ClipStore store(":memory:");
  for (int i = 0; i < 505; ++i) addText(store, "n" + std::to_string(i), i);
  auto first = store.clips(filter()).front().id;
  // Id 1 is the first clip added and the least recently used of 505, so it falls outside the
  // newest 500. Pinning must bring it in at the front, ahead of the clip that led before, which
  // shows that the ordering comes before the limit.
  store.setPinned(1, true);
  auto all = store.clips(filter());
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all[0].id, 1);
  EXPECT_EQ(all[1].id, first);
}

TEST(ClipStore, ProjectsAndUnknownKinds) {
  test::TempDir dir;
  const std::string path = dir.file("c.sqlite");
  ClipStore store(path);
  auto a = addText(store, "a", 1);
  auto b = addText(store, "b", 2);
  store.setProject(a, "p1");
  store.setProject(b, "p1");
  EXPECT_EQ(store.project(a), "p1");
  // Ids come most recently used first, and the limit cuts after that ordering.
  EXPECT_EQ(store.clipIDs("p1", 10), (std::vector<std::int64_t>{b, a}));
  EXPECT_EQ(store.clipIDs("p1", 1), (std::vector<std::int64_t>{b}));
  store.setProject(a, std::nullopt);
  EXPECT_FALSE(store.project(a));
  // A clip that does not exist answers like one without a project.
  EXPECT_FALSE(store.project(777));

  Raw raw(path);
  // Goes past the store to write a kind it does not know; such a clip is still readable and counts
  // as text.
  raw.exec("UPDATE clips SET kind='unknown' WHERE id=" + std::to_string(a));
  EXPECT_EQ(store.clip(a)->kind, ClipKind::text);
}

TEST(ClipStore, ConcurrentCopiesOfOneItemCountOnce) {
  test::TempDir dir;
  ClipStore store(dir.file("clipboard.sqlite"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the store
    // is shared on purpose.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        addText(store, "shared", i);
        addText(store, "own " + std::to_string(t) + " " + std::to_string(i), i);
        store.clips(filter("own"));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with 50 texts of their own make 200 clips, and the shared text makes one more.
  // Its count must be 4 x 50 = 200: a lookup and update that were not one atomic step could lose
  // copies or try to insert the clip twice.
  EXPECT_EQ(store.count(std::nullopt, false), 201);
  EXPECT_EQ(store.clips(filter("shared")).at(0).copyCount, 200);
}

TEST(ClipStore, IdsAreNeverReused) {
  ClipStore store(":memory:");
  addText(store, "a", 1);
  auto b = addText(store, "b", 2);
  // b has the highest id when it goes. With a plain INTEGER PRIMARY KEY, SQLite would give the
  // next clip that same id, and anything still holding the old id would then mean a different
  // clip.
  store.deleteClips({b});
  EXPECT_GT(addText(store, "c", 3), b);
}

TEST(ClipStore, Snippets) {
  ClipStore store(":memory:");
  // Saving trims the keyword to "sig", and one made only of spaces is stored as no keyword.
  // Looking one up does neither: it needs the exact case and no extra spaces.
  auto sig = store.save(snippet("Signature", "  sig \t", "Best, Al"));
  auto blank = store.save(snippet("beta", "   ", "500 apples"));
  auto none = store.save(snippet("Alpha", std::nullopt, "hello {name}"));
  EXPECT_EQ(store.snippet("sig")->id, sig);
  EXPECT_FALSE(store.snippet("Sig"));
  EXPECT_FALSE(store.snippet(" sig"));
  EXPECT_FALSE(store.snippets("beta").front().keyword);

  // A keyword belongs to one snippet at a time, and an update of an id that does not exist fails
  // instead of inserting.
  EXPECT_THROW(store.save(snippet("again", "sig", "x")), StoreError);
  EXPECT_THROW(store.save(snippet("gone", std::nullopt, "x", 9999)), StoreError);

  store.markSnippetUsed(none);
  store.markSnippetUsed(none);
  store.markSnippetUsed(blank);
  // A blank query lists everything, the most used first: 2, 1 and 0 uses.
  auto listed = store.snippets("  ");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, none);
  EXPECT_EQ(listed[0].useCount, 2);
  EXPECT_EQ(listed[1].id, blank);
  EXPECT_EQ(listed[2].id, sig);
  EXPECT_EQ(store.snippetKeywords(), std::vector<std::string>{"sig"});

  // LIKE: ASCII case folded, "%" and "_" are wildcards.
  EXPECT_EQ(store.snippets("50%").size(), 1u);
  EXPECT_EQ(store.snippets("ALPHA").size(), 1u);
  EXPECT_EQ(store.snippets("b_st").size(), 1u);
  EXPECT_TRUE(store.snippets("zzz").empty());

  // An update keeps the use count and takes the new text; a snippet can lose its keyword.
  Snippet edited = listed[0];
  edited.body = "hi {name}";
  // The caller's count is deliberately out of date; a save must not write it back over the 2 uses
  // already counted.
  edited.useCount = 0;
  edited.keyword = "hi";
  EXPECT_EQ(store.save(edited), none);
  auto reread = store.snippet("hi");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->useCount, 2);
  EXPECT_EQ(reread->body, "hi {name}");
  EXPECT_GT(reread->updatedAt, 1.7e9);

  store.deleteSnippet(sig);
  EXPECT_FALSE(store.snippet("sig"));
  // Deleting a snippet frees its keyword for another.
  EXPECT_EQ(store.save(snippet("again", "sig", "x")) > 0, true);
}

// A database written by an earlier version: `clips` without project_id and without
// AUTOINCREMENT, and leftovers of deleted clips in the other tables.
TEST(ClipStore, MigratesAnOldDatabaseIntact) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  {
    Raw old(path);
    // Clip 5 has content but no full-text row, content 9 and full-text row 7 belong to no clip,
    // and project_id is missing. The migration has to add the first, drop the next two and keep
    // the remaining values as they are.
    old.exec(R"sql(
CREATE TABLE clips(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, kind TEXT NOT NULL,
  title TEXT NOT NULL, plain TEXT NOT NULL DEFAULT '', source_app TEXT, bundle_id TEXT,
  created_at REAL NOT NULL, last_used_at REAL NOT NULL, copy_count INTEGER NOT NULL DEFAULT 1,
  pinned INTEGER NOT NULL DEFAULT 0, byte_size INTEGER NOT NULL DEFAULT 0,
  width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, thumb_path TEXT);
CREATE INDEX idx_clips_used ON clips(pinned DESC, last_used_at DESC);
CREATE TABLE clip_contents(clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  type TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY(clip_id, type));
CREATE VIRTUAL TABLE clips_fts USING fts5(title, plain, source_app, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT NOT NULL, keyword TEXT UNIQUE,
  body TEXT NOT NULL, use_count INTEGER NOT NULL DEFAULT 0, updated_at REAL NOT NULL);
INSERT INTO clips VALUES(1,'h1','text','First','first words','Mail','com.mail',10,11,3,1,5,0,0,NULL);
INSERT INTO clips VALUES(2,'h2','image','Shot','', NULL,NULL,20,21,1,0,9,640,480,'/t/2.png');
INSERT INTO clips VALUES(5,'h5','link','https://x.io','https://x.io','Safari',NULL,50,51,2,0,12,0,0,NULL);
INSERT INTO clip_contents VALUES(1,'public.utf8-plain-text','first words');
INSERT INTO clip_contents VALUES(2,'public.png',x'89504e470d0a1a0a');
INSERT INTO clip_contents VALUES(5,'public.utf8-plain-text','https://x.io');
INSERT INTO clip_contents VALUES(9,'public.utf8-plain-text','leftover of a deleted clip');
INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(1,'First','first words','Mail');
INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(2,'Shot','',NULL);
INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(7,'Gone','deleted words',NULL);
INSERT INTO snippets VALUES(3,'Sig','sig','Best',4,99);
)sql");
  }
  // The times are REAL columns, so the 10 that was inserted prints as 10.0.
  const std::string oldClips =
      "1|h1|text|First|first words|Mail|com.mail|10.0|11.0|3|1|5|0|0|NULL\n"
      "2|h2|image|Shot||NULL|NULL|20.0|21.0|1|0|9|640|480|/t/2.png\n"
      "5|h5|link|https://x.io|https://x.io|Safari|NULL|50.0|51.0|2|0|12|0|0|NULL";
  // The first opening migrates; the second meets a database that is already current and must leave
  // it the same.
  for (int open = 0; open < 2; ++open) {
    ClipStore store(path);
    Raw raw(path);
    EXPECT_EQ(raw.rows("SELECT group_concat(name, ',') FROM pragma_table_info('clips')"),
              kClipColumnNames);
    EXPECT_NE(raw.rows("SELECT sql FROM sqlite_master WHERE name='clips'").find("AUTOINCREMENT"),
              std::string::npos);
    EXPECT_EQ(raw.rows("SELECT id, hash, kind, title, plain, source_app, bundle_id, created_at, "
                       "last_used_at, copy_count, pinned, byte_size, width, height, thumb_path "
                       "FROM clips ORDER BY id"),
              oldClips);
    // Content 9, whose clip is gone, must not survive, and the image bytes are compared as hex so
    // that no text conversion can hide a change.
    EXPECT_EQ(raw.rows("SELECT clip_id, type, hex(data) FROM clip_contents ORDER BY clip_id"),
              "1|public.utf8-plain-text|" + raw.rows("SELECT hex('first words')") +
                  "\n2|public.png|89504E470D0A1A0A\n5|public.utf8-plain-text|" +
                  raw.rows("SELECT hex('https://x.io')"));
    // Every clip has its full-text row and no other row is left.
    EXPECT_EQ(
        raw.rows("SELECT group_concat(rowid) FROM (SELECT rowid FROM clips_fts ORDER BY rowid)"),
        "1,2,5");
    raw.exec("INSERT INTO clips_fts(clips_fts) VALUES('integrity-check')");
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE name='idx_clips_project'"),
              "idx_clips_project");
    EXPECT_EQ(raw.rows("PRAGMA foreign_keys"), "0");  // our raw connection's own setting
    // Clip 5 had no full-text row, so finding it by its app shows that the row was built from the
    // clip itself.
    EXPECT_EQ(idsOf(store.clips(filter("safari"))), std::vector<std::int64_t>{5});
    EXPECT_TRUE(store.clips(filter("deleted")).empty());
    EXPECT_EQ(store.snippet("sig")->useCount, 4);
  }
  ClipStore store(path);
  // New ids go above every id ever seen, leftovers included.
  EXPECT_EQ(addText(store, "new", 60), 10);
  EXPECT_EQ(store.deleteClips({1, 2}), std::vector<std::string>{"/t/2.png"});
  Raw raw(path);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM clip_contents WHERE clip_id IN (1, 2)"), 0);
}

TEST(ClipStore, MigratesAnOldTableThatHasProjectsButNoAutoincrement) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  {
    Raw old(path);
    // This table already has project_id, so a missing column cannot be the only sign that a
    // rebuild is needed; the missing AUTOINCREMENT has to be one as well. The project must survive
    // the copy.
    old.exec(
        "CREATE TABLE clips(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, kind TEXT NOT "
        "NULL, title TEXT NOT NULL, plain TEXT NOT NULL DEFAULT '', source_app TEXT, bundle_id "
        "TEXT, created_at REAL NOT NULL, last_used_at REAL NOT NULL, copy_count INTEGER NOT NULL "
        "DEFAULT 1, pinned INTEGER NOT NULL DEFAULT 0, byte_size INTEGER NOT NULL DEFAULT 0, "
        "width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, thumb_path TEXT, "
        "project_id TEXT);"
        "INSERT INTO clips VALUES(4,'h4','text','T','p',NULL,NULL,1,2,1,0,1,0,0,NULL,'proj');");
  }
  ClipStore store(path);
  EXPECT_EQ(store.project(4), "proj");
  EXPECT_EQ(store.clipIDs("proj", 5), std::vector<std::int64_t>{4});
  // The clip had no full-text row: it gets one, so it can be found.
  EXPECT_EQ(idsOf(store.clips(filter("T"))), std::vector<std::int64_t>{4});
  EXPECT_EQ(addText(store, "n", 3), 5);
}

// A rebuild that cannot copy a row (a NULL kind that the current table refuses) fails the
// opening as a whole and leaves the old table as it was.
TEST(ClipStore, FailedRebuildLeavesTheOldTable) {
  test::TempDir dir;
  const std::string path = dir.file("clipboard.sqlite");
  {
    Raw old(path);
    old.exec(
        "CREATE TABLE clips(id INTEGER PRIMARY KEY, hash TEXT, kind TEXT, title TEXT, plain "
        "TEXT, source_app TEXT, bundle_id TEXT, created_at REAL, last_used_at REAL, copy_count "
        "INTEGER, pinned INTEGER, byte_size INTEGER, width INTEGER, height INTEGER, thumb_path "
        "TEXT);"
        "INSERT INTO clips(id, hash, kind, title) VALUES(3, 'h', NULL, 't');");
  }
  // The store is declared inside the macro because it is the constructor that has to throw.
  EXPECT_THROW(ClipStore store(path), StoreError);
  Raw raw(path);
  EXPECT_EQ(raw.rows("SELECT id, hash, title FROM clips"), "3|h|t");
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name='clips'").find("AUTOINCREMENT"),
            std::string::npos);
  // The rebuild's table under its temporary name must be rolled back too, or it would stand in the
  // way of the next attempt.
  EXPECT_EQ(raw.rows("SELECT COUNT(*) FROM sqlite_master WHERE name='clips_v2'"), "0");
}

// A rebuild of the shown index waits for the space the rest of it needs: the log between two of
// its copies, what its steps claim past the file and the log, and the shown text of the clips not
// yet made, which repeats their stored text. So the need grows with the text, shrinks as the
// clips are made (and as the files already hold what the steps claimed), and with that much free
// (the files' growth since taken from it, as a disk does) the rebuild goes on.
TEST(ClipStore, TheShownIndexRebuildWaitsForTheSpaceItsTextNeeds) {
  using State = shownindex::UpkeepStep::State;
  constexpr int kClips = 24;
  // The need, and what the files took from the disk in the steps before it.
  auto needOf = [](int words, std::uint64_t& textBytes, int stepsFirst,
                   std::uint64_t* held = nullptr) {
    test::TempDir dir;
    const std::string path = dir.file("clipboard.sqlite");
    textBytes = 0;
    {
      ClipStore store(path);
      for (int i = 0; i < kClips; ++i) {
        std::string body;
        for (int w = 0; w < words; ++w) {
          // Every word differs from the others, so the index cannot save room on repeated terms.
          body += "word" + std::to_string(i) + "x" + std::to_string(w) + " ";
        }
        textBytes += body.size();
        addText(store, body, i);
      }
    }
    // Without its version row the shown index counts as outdated, so the next opening has a
    // rebuild to do. The temporary connection closes at the end of this statement, before the
    // store opens.
    Raw(path).exec("DELETE FROM shown_state WHERE key = 'shown_version'");
    auto taken = [&] {
      std::uint64_t bytes = 0;
      for (const char* side : {"", "-wal", "-shm"}) {
        std::error_code ec;
        // The error_code form does not throw, so a side file that does not exist simply adds
        // nothing.
        const auto size = std::filesystem::file_size(path + side, ec);
        if (!ec) bytes += size;
      }
      return bytes;
    };
    std::uint64_t room = std::uint64_t{1} << 40;
    std::uint64_t since = 0;  // what the files took when the room was last given
    // Imitates a disk: what the files have grown by since the room was given is taken from it.
    // With room 1024 and 600 bytes of growth, 424 are free; with 2000 bytes of growth the
    // comparison gives 0 instead of letting the unsigned subtraction wrap round.
    auto free = [&] {
      const std::uint64_t now = taken();
      return std::optional<std::uint64_t>(room + since > now ? room + since - now : 0);
    };
    const std::uint64_t before = taken();
    // The store asks this callback for the free space, and the callback refers to local variables.
    // They are declared before the store and so outlive it.
    ClipStore store(path, {}, {[&](const std::string&) { return free(); }, 0ms});
    for (int i = 0; i < stepsFirst; ++i) EXPECT_EQ(store.upkeepStep().state, State::working);
    if (held != nullptr) *held = taken() - before;
    room = 1024;
    // Growth is counted from here on, so the files written by the earlier steps do not eat into
    // the new room.
    since = taken();
    const auto tight = store.upkeepStep();
    EXPECT_EQ(tight.state, State::noSpace);
    const std::uint64_t need = tight.spaceNeeded.value_or(0);
    // With that much free, the rebuild goes on to its end.
    room = need;
    EXPECT_EQ(store.upkeepAll().state, State::idle);
    EXPECT_EQ(Raw(path).rows("SELECT value FROM shown_state WHERE key = 'shown_version'"),
              std::to_string(Redactor::rulesVersion));
    return need;
  };
  std::uint64_t littleText = 0, muchText = 0, unused = 0;
  // Both runs have the same 24 clips and differ only in the words per clip, 4 against 4000, so
  // fixed costs largely cancel out in the difference. The long texts come to 1,085,360 bytes,
  // enough to outweigh the rest.
  const std::uint64_t little = needOf(4, littleText, 0);
  const std::uint64_t much = needOf(4000, muchText, 0);
  ASSERT_GT(muchText, 1'000'000u);
  EXPECT_GT(little, 0u);
  // The shown index keeps the text and indexes it: at least the text more, and not many times it.
  EXPECT_GE(much - little, muchText - littleText);
  EXPECT_LT(much - little, 4 * (muchText - littleText));
  // Half the clips made (a clip a step), about half the text is left to make.
  std::uint64_t held = 0;
  // Twelve of the 24 clips are made before the need is asked. It should then be lower by about
  // half the text; a third is required, which leaves a margin for index overhead.
  const std::uint64_t halfMade = needOf(4000, unused, kClips / 2, &held);
  EXPECT_LT(halfMade, much - muchText / 3);
  // The need may fall only for what has really been written: together with what the files already
  // took, it must still cover a good part of the text.
  EXPECT_GT(halfMade + held, little + muchText / 3);
}

}  // namespace
}  // namespace kelvo
