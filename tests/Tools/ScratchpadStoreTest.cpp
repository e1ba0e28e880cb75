/*
 * Checks the scratchpad's Markdown parser, its note titles and the store that keeps notes in one
 * JSON file. Most store tests write a file by hand, open a store on it with a fixed clock, change
 * notes in memory and then look at the folder, the file or a second store. Changes reach the disk
 * through save(), which is also the moment when a file that could not be decoded is put aside
 * under a dated name. The last group drives save() into failures and checks that the user's
 * original file survives them.
 */
#include "Tools/ScratchpadStore.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Block = MarkdownBlock;

// 2027-01-15T08:00:00.75Z: a blank note's dates, and the aside name "…corrupt-20270115T080000".
constexpr Date kNow = 1800000000.75;

// The store asks this clock for a blank note's dates and for the date in the aside name. A
// constant answer lets the tests compare both exactly.
ScratchpadStore::Clock fixedClock() {
  return [] { return kNow; };
}

// Reads up to 16 MiB. A file that cannot be read gives "(none)", so the comparison in the test
// fails with a message and no empty optional is dereferenced.
std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 24).value_or("(none)");
}

// The names in the folder, but for the lock an open store holds beside its file.
std::vector<std::string> names(const std::string& folder) {
  // A folder that cannot be listed counts as empty. Directory order is not fixed, so the names are
  // sorted before the tests compare them.
  auto list = files::listNames(folder).value_or(std::vector<std::string>{});
  std::erase_if(list, [](const std::string& name) { return name.ends_with(".lock"); });
  std::sort(list.begin(), list.end());
  return list;
}

// Note bodies in tab order, which lets a test check both the content and the order of the list in
// one comparison.
std::vector<std::string> bodies(const ScratchpadStore& store) {
  std::vector<std::string> list;
  for (const auto& note : store.notes()) list.push_back(note.body);
  return list;
}

// The body is pasted in unescaped, so it must not hold quotes, backslashes or control characters.
// The number fills the last twelve digits of the id, padded with zeros, so 2 ends in 000000000002.
// The updated date is one second after the created one, so a mix-up of the two would show.
std::string noteJSON(const std::string& body, int n) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
  return R"({"body":")" + body + R"(","created":"2026-01-02T03:04:05Z","id":")" + id +
         R"(","updated":"2026-01-02T03:04:06Z"})";
}

// Builds a file with notes numbered from 1, each with the matching id. An empty selected argument
// leaves the key out altogether, which is a case of its own for the loader.
std::string fileJSON(int count, const std::string& selected = "") {
  std::string notes;
  for (int n = 1; n <= count; ++n) {
    if (n > 1) notes += ",";
    notes += noteJSON("note " + std::to_string(n), n);
  }
  std::string text = R"({"notes":[)" + notes + "]";
  if (!selected.empty()) text += R"(,"selected":")" + selected + "\"";
  return text + "}";
}

// The id noteJSON gives to number 2, so in a file made by fileJSON(3, kId2) the middle note, at
// index 1, is selected.
const char* const kId2 = "00000000-0000-4000-8000-000000000002";

// ---- Markdown blocks ----------------------------------------------------------------------

TEST(MarkdownBlock, ParsesEachLineForm) {
  struct Case {
    std::string text;
    std::vector<Block> blocks;
  };
  // Plain lines are trimmed and joined with one space until a blank line or another block ends the
  // paragraph. Markers are strict: a rule is exactly three signs, so four dashes are text and "- -
  // -" is a bullet. A list number has at most four ASCII digits, so 0042 gives 42 while 12345
  // stays text. Code keeps its lines as they are: an indented line and an empty one before the
  // closing fence give "    indented\n", and a fence that is never closed runs to the end of the
  // text.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n \n\t\n", {}},
      {"  one \ntwo\n three\n\nfour\nfive  ",
       {{Block::Paragraph{"one two three"}}, {Block::Paragraph{"four five"}}}},
      {"plain\n- item\nafter",
       {{Block::Paragraph{"plain"}}, {Block::Bullet{"item"}}, {Block::Paragraph{"after"}}}},
      {"## Title ##", {{Block::Heading{2, "Title ##"}}}},
      {"#tag\n#", {{Block::Paragraph{"#tag #"}}}},
      {"###### six", {{Block::Heading{6, "six"}}}},
      {"####### seven", {{Block::Paragraph{"####### seven"}}}},
      {"#\tx", {{Block::Paragraph{"#\tx"}}}},
      {"#  spaced  ", {{Block::Heading{1, "spaced"}}}},
      {"---\n***\n___", {{Block::Rule{}}, {Block::Rule{}}, {Block::Rule{}}}},
      {"----", {{Block::Paragraph{"----"}}}},
      {"- - -\n* * *", {{Block::Bullet{"- -"}}, {Block::Bullet{"* *"}}}},
      {"- [ ] call\n* [X] call\n- [x] a\n* [ ] b",
       {{Block::Task{false, "call"}},
        {Block::Task{true, "call"}},
        {Block::Task{true, "a"}},
        {Block::Task{false, "b"}}}},
      {"+ [ ] call\n- [ ]call", {{Block::Bullet{"[ ] call"}}, {Block::Bullet{"[ ]call"}}}},
      {"> quoted\n>\n>word\n> > nested",
       {{Block::Quote{"quoted"}},
        {Block::Quote{""}},
        {Block::Paragraph{">word"}},
        {Block::Quote{"> nested"}}}},
      {"1. one\n1) one\n0042. answer\n0. zero\n007) bond",
       {{Block::Numbered{1, "one"}},
        {Block::Numbered{1, "one"}},
        {Block::Numbered{42, "answer"}},
        {Block::Numbered{0, "zero"}},
        {Block::Numbered{7, "bond"}}}},
      {"12345. x\n1.x\n1 . x\n\u00b9. x\n\uff11. x\n\u0663. x\n\u00bd. x",
       {{Block::Paragraph{"12345. x 1.x 1 . x \u00b9. x \uff11. x \u0663. x \u00bd. x"}}}},
      {"1.  two spaces", {{Block::Numbered{1, " two spaces"}}}},
      {"-  x", {{Block::Bullet{" x"}}}},
      {"```js\n    indented\n\n```", {{Block::Code{"    indented\n"}}}},
      {"text\n```\ncode\n- not a bullet",
       {{Block::Paragraph{"text"}}, {Block::Code{"code\n- not a bullet"}}}},
      {"``` \n```", {{Block::Code{""}}}},
      {"  ```python  \n\tx\n  ```  ", {{Block::Code{"\tx"}}}},
      {"a\n", {{Block::Paragraph{"a"}}}},
      // A marker is whole characters: an accent on the space or the dash makes it text.
      {"- \u0301x\n-\u0301 x", {{Block::Paragraph{"- \u0301x -\u0301 x"}}}},
      {"# \u0301x", {{Block::Paragraph{"# \u0301x"}}}},
      {"1\u0301. x\n1.\u0301 x", {{Block::Paragraph{"1\u0301. x 1.\u0301 x"}}}},
      // Horizontal white space of any script is trimmed; a carriage return is not.
      {"\u3000- wide\u00a0", {{Block::Bullet{"wide"}}}},
      {"a\r\n\r\nb", {{Block::Paragraph{"a\r \r b"}}}},
  };
  for (const auto& c : cases) {
    // Comparing whole vectors checks the kind, content, order and number of the blocks at once.
    EXPECT_EQ(MarkdownBlock::parse(c.text), c.blocks) << c.text;
  }
}

// ---- Titles -------------------------------------------------------------------------------

TEST(ScratchNote, TitleIsTheFirstLineThatHoldsSomething) {
  const std::string sixty(60, 'a');
  // Leading quote, heading, bullet and checkbox markers are dropped one after another, so "> - [x]
  // done" becomes "done". A list number stays. A line with nothing left after this, such as "# "
  // or a rule, is passed over for the next one, and "Untitled" is used when no line remains.
  struct Case {
    std::string body;
    std::string title;
  } cases[] = {
      {"# Shopping list\nmilk", "Shopping list"},
      {"- [ ] buy milk", "buy milk"},
      {"> - [x] done", "done"},
      {"* [X] Done", "Done"},
      {"1. First", "1. First"},
      {"---\n\n---\n", "Untitled"},
      {"", "Untitled"},
      {sixty, std::string(40, 'a')},
      {"\nsecond line", "second line"},
      {"  \t\n# \n\u00a0real\u2003", "real"},
      {"- [ ][x][X] all boxes", "all boxes"},
      {"[x][ ] order", "[ ] order"},
      // Forty characters, not forty bytes or code points.
      {std::string(45, 'e') + "", std::string(40, 'e')},
      {[] {
         // Each round adds an e and a combining accent: one visible character, two code points,
         // three bytes. The title must keep 40 such characters, which is 80 code points and 120
         // bytes. Cutting by bytes or code points would give a shorter title or split a letter
         // from its accent.
         std::string s;
         for (int i = 0; i < 45; ++i) s += "e\u0301";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "e\u0301";
         return s;
       }()},
      {"-\u0301 accented dash", "-\u0301 accented dash"},
  };
  for (const auto& c : cases) {
    // The title depends on the body alone, so a random id and zero dates will do.
    EXPECT_EQ(ScratchNote(uuid::Uuid::random(), c.body, 0, 0).title(), c.title) << c.body;
  }
}

// ---- The store ----------------------------------------------------------------------------

TEST(ScratchpadStore, MissingFileGivesOneBlankSelectedNote) {
  test::TempDir dir;
  // Even the parent folder "none" does not exist yet. Had the constructor made it, the listing at
  // the end of this test would show it.
  ScratchpadStore store(dir.file("none/notes.json"), fixedClock());
  ASSERT_EQ(store.notes().size(), 1u);
  const ScratchNote& note = store.notes()[0];
  EXPECT_EQ(note.body, "");
  // In memory the date keeps its fraction of .75. Only the saved file holds whole seconds.
  EXPECT_EQ(note.created, kNow);
  EXPECT_EQ(note.updated, kNow);
  EXPECT_EQ(store.selectedID(), note.id);
  EXPECT_EQ(store.selected().title(), "Untitled");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{});  // nothing is made until a save
}

TEST(ScratchpadStore, LoadsTheFileAndItsSelection) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  // When the selected key is missing, null or names no note, the first note is selected. An empty
  // list still gives one blank note, so there is always something to select. The file with 30
  // notes loads whole, because the limit on the number of notes holds for adding, not for loading.
  struct Case {
    std::string text;
    std::size_t count;
    int selected;  // the position of the selected note
  } cases[] = {
      {fileJSON(3, kId2), 3, 1},
      {fileJSON(3, "00000000-0000-4000-8000-00000000000A"), 3, 0},  // names no note
      {fileJSON(3), 3, 0},
      {R"({"notes":[],"selected":null})", 1, 0},
      {fileJSON(30), 30, 0},
      // Unknown keys are ignored; either letter case of a UUID reads.
      {R"({"extra":1,"notes":[{"body":"x","created":"2026-01-02T03:04:05Z","extra":[],)"
       R"("id":"abcdef00-0000-4000-8000-000000000001","updated":"2026-01-02T03:04:05Z"}],)"
       R"("selected":"ABCDEF00-0000-4000-8000-000000000001"})",
       1, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::writeFileAtomically(path, c.text));
    ScratchpadStore store(path, fixedClock());
    ASSERT_EQ(store.notes().size(), c.count) << c.text;
    EXPECT_EQ(store.selectedID(), store.notes()[static_cast<std::size_t>(c.selected)].id) << c.text;
    // Loading must leave no second file behind, not even when the selection in the file matched no
    // note.
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"notes.json"}) << c.text;
  }
  ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(1)));
  ScratchpadStore store(path, fixedClock());
  // 2026-01-02T03:04:05Z is 1767323045 seconds after 1970, and the updated date is one second
  // later. This also shows that the id, body and both dates land in the right fields.
  EXPECT_EQ(store.notes()[0],
            ScratchNote(*uuid::Uuid::parse("00000000-0000-4000-8000-000000000001"), "note 1",
                        1767323045, 1767323046));
}

TEST(ScratchpadStore, UndecodableFilesAreCopiedAsideAndReplacedAtTheNextSave) {
  // Each text breaks one rule of the format. A single bad note or a bad selected id is enough to
  // make the whole file count as undecodable: the store does not pick out the parts it could read.
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"invalid JSON", "{\"notes\": [ \x01"},
      {"no notes", R"({"selected":"00000000-0000-4000-8000-000000000001"})"},
      {"notes not a list", R"({"notes":{}})"},
      {"a note without a key",
       R"({"notes":[{"body":"x","created":"2026-01-02T03:04:05Z","id":"00000000-0000-4000-8000-000000000001"}]})"},
      {"a fractional date",
       R"({"notes":[{"body":"x","created":"2026-01-02T03:04:05.5Z","id":"00000000-0000-4000-8000-000000000001","updated":"2026-01-02T03:04:05Z"}]})"},
      {"a date before year 1",
       R"({"notes":[{"body":"x","created":"0000-01-01T00:00:00Z","id":"00000000-0000-4000-8000-000000000001","updated":"2026-01-02T03:04:05Z"}]})"},
      {"a bad UUID",
       R"({"notes":[{"body":"x","created":"2026-01-02T03:04:05Z","id":"not-a-uuid","updated":"2026-01-02T03:04:05Z"}]})"},
      {"a bad selected UUID", R"({"notes":[],"selected":"1"})"},
      {"a top-level list", "[]"},
  };
  for (const auto& c : cases) {
    // Each case needs a folder of its own. The fixed clock gives every case the same aside name,
    // which would already be taken by the case before.
    test::TempDir dir;
    const std::string path = dir.file("notes.json");
    ASSERT_TRUE(files::writeFileAtomically(path, c.text));
    ScratchpadStore store(path, fixedClock());
    ASSERT_EQ(store.notes().size(), 1u) << c.why;
    EXPECT_EQ(store.notes()[0].body, "") << c.why;
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"notes.json"}) << c.why;
    EXPECT_EQ(readAll(path), c.text) << c.why;  // stays until the next save
    store.save();
    EXPECT_EQ(readAll(dir.file("notes.json.corrupt-20270115T080000")), c.text) << c.why;
    // Decodes the new file directly, without opening a second store, so the check does not depend
    // on how a store recovers from a bad file.
    auto saved = ScratchpadStore::decode(readAll(path));
    ASSERT_TRUE(saved) << c.why;
    ASSERT_EQ(saved->notes.size(), 1u) << c.why;
    EXPECT_EQ(saved->notes[0].id, store.notes()[0].id) << c.why;
    EXPECT_EQ(saved->notes[0].created, 1800000000) << c.why;  // whole seconds
  }
}

// The inner blocks matter: each store is gone before the file is rewritten for the next one.
TEST(ScratchpadStore, AddInsertsAfterTheSelectionUpToTheLimit) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(3, kId2)));
  {
    ScratchpadStore store(path, fixedClock());
    // Note 2 at index 1 is selected, so the new note goes to index 2 and becomes the selected one.
    // The time passed in, 5, is used for both dates in place of the clock.
    auto added = store.add("new", 5);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->created, 5);
    EXPECT_EQ(added->updated, 5);
    EXPECT_EQ(bodies(store), (std::vector<std::string>{"note 1", "note 2", "new", "note 3"}));
    EXPECT_EQ(store.selectedID(), added->id);
  }
  {
    ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(23)));
    // The limit is 24 notes. With 23 loaded, one more fits and the next is refused with an empty
    // result.
    ScratchpadStore store(path, fixedClock());
    EXPECT_TRUE(store.add("24th", 5));
    EXPECT_EQ(store.add("25th", 5), std::nullopt);
    EXPECT_EQ(store.notes().size(), 24u);
  }
  {
    // A file already over the limit keeps all its notes. A refused add must change neither the
    // list nor the selection.
    ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(30)));
    ScratchpadStore store(path, fixedClock());
    const uuid::Uuid selected = store.selectedID();
    EXPECT_EQ(store.add("31st", 5), std::nullopt);
    EXPECT_EQ(store.notes().size(), 30u);
    EXPECT_EQ(store.selectedID(), selected);
  }
}

TEST(ScratchpadStore, UpdateSelectAndUnknownIds) {
  test::TempDir dir;
  ScratchpadStore store(dir.file("notes.json"), fixedClock());
  const uuid::Uuid first = store.notes()[0].id;
  // A new note's body is already empty, so this update changes nothing and must not touch the date
  // either.
  store.update(first, "", 10);
  EXPECT_EQ(store.notes()[0].updated, kNow);  // same body: unchanged
  store.update(first, "text", 10);
  EXPECT_EQ(store.notes()[0].body, "text");
  EXPECT_EQ(store.notes()[0].updated, 10);
  EXPECT_EQ(store.notes()[0].created, kNow);
  const uuid::Uuid unknown = uuid::Uuid::random();
  // Update, select and close must each ignore an id that is not in the list. The checks after them
  // would show a changed body, a lost selection or a removed note.
  store.update(unknown, "other", 20);
  store.select(unknown);
  store.close(unknown);
  EXPECT_EQ(bodies(store), std::vector<std::string>{"text"});
  EXPECT_EQ(store.selectedID(), first);
  // add() selects the new note, so the first one is chosen again before select() is tried on the
  // second.
  auto second = store.add("second", 30);
  store.select(first);
  EXPECT_EQ(store.selectedID(), first);
  store.select(second->id);
  EXPECT_EQ(store.selectedID(), second->id);
}

TEST(ScratchpadStore, CloseSelectsTheNeighbour) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(3)));
  // Returns the id by value, so it stays valid while close() removes the note it came from.
  auto idAt = [](const ScratchpadStore& store, std::size_t i) { return store.notes()[i].id; };
  {
    ScratchpadStore store(path, fixedClock());
    // The list goes from 1, 2, 3 to 1, 3, and the selection stays at index 1, which is now note 3.
    // Closing that one leaves no note at index 1, so the selection falls back to note 1.
    store.select(idAt(store, 1));
    store.close(idAt(store, 1));  // the selected middle tab: its right neighbour
    EXPECT_EQ(bodies(store), (std::vector<std::string>{"note 1", "note 3"}));
    EXPECT_EQ(store.selected().body, "note 3");
    store.close(idAt(store, 1));  // the selected last tab: the new last tab
    EXPECT_EQ(store.selected().body, "note 1");
  }
  {
    // The store above never called save(), so the file still holds all three notes.
    ScratchpadStore store(path, fixedClock());
    store.select(idAt(store, 2));
    // The selected note slides from index 2 to index 1 when the first one goes. The selection must
    // follow the note and not the position.
    store.close(idAt(store, 0));  // an unselected tab
    EXPECT_EQ(store.selected().body, "note 3");
    store.close(idAt(store, 0));
    store.close(idAt(store, 0));  // the only tab
    // Closing the only note leaves a fresh blank one, dated by the clock, so the list is never
    // empty.
    ASSERT_EQ(store.notes().size(), 1u);
    EXPECT_EQ(store.notes()[0].body, "");
    EXPECT_EQ(store.notes()[0].created, kNow);
    EXPECT_EQ(store.selectedID(), idAt(store, 0));
  }
}

TEST(ScratchpadStore, MoveNamesTheGapBeforeTheMove) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  ASSERT_TRUE(files::writeFileAtomically(path, fileJSON(3, kId2)));
  using L = std::vector<std::string>;
  const std::string A = "note 1", B = "note 2", C = "note 3";
  // For three notes the gaps run from 0, before the first, to 3, after the last, counted while the
  // moved note is still in place. Moving 0 to 2 therefore puts A before C and gives B, A, C. Gaps
  // 1 and 2 both touch note 1, so moving it there changes nothing. The numbers are signed so that
  // negative ones can be tried; a position out of range leaves the order as it was.
  struct Case {
    std::int64_t from, to;
    L order;
  } cases[] = {
      {0, 3, {B, C, A}}, {0, 2, {B, A, C}},  {2, 0, {C, A, B}},
      {1, 1, {A, B, C}}, {1, 2, {A, B, C}},  {3, 0, {A, B, C}},
      {0, 4, {A, B, C}}, {-1, 0, {A, B, C}}, {0, -1, {A, B, C}},
  };
  for (const auto& c : cases) {
    // Each case starts from the same file, as no move is saved. Note B is selected throughout and
    // must stay so wherever it ends up.
    ScratchpadStore store(path, fixedClock());
    store.move(c.from, c.to);
    EXPECT_EQ(bodies(store), c.order) << c.from << " " << c.to;
    EXPECT_EQ(store.selected().body, B);
  }
}

TEST(ScratchpadStore, SavedFileIsReadByPython) {
  test::TempDir dir;
  // Neither a nor b exists, so saving has to make two levels of folders. The script checks the
  // mode of both.
  const std::string path = dir.file("a/b/notes.json");
  ScratchpadStore store(path, fixedClock());
  // The body mixes an accent, quotes, a line break, a tab, a backslash and a symbol outside
  // Latin-1, so escaping and UTF-8 are both put to the test. The .9 shows that seconds are cut and
  // not rounded: the file must say 22:13:20.
  store.update(store.notes()[0].id, "# Caf\u00e9 \"quoted\"\n\ttab \\ slash \u2603", 1700000000.9);
  auto second = store.add("second", 978307200);
  ASSERT_TRUE(second);
  // Adding the second note selected it. The script expects the first one in the selected key.
  store.select(store.notes()[0].id);
  store.save();

  // Keys sorted at every level, "Z" dates in whole seconds, upper-case UUIDs, modes.
  const std::string script = R"PY(
import json, os, re, sys
path, first, second = sys.argv[1], sys.argv[2], sys.argv[3]
raw = open(path, encoding='utf-8').read()
assert '\n' in raw, 'not pretty'
def check(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
doc = json.loads(raw, object_pairs_hook=check)
assert list(doc) == ['notes', 'selected'], list(doc)
upper = re.compile(r'[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}')
notes = doc['notes']
assert [list(n) for n in notes] == [['body', 'created', 'id', 'updated']] * 2
assert [n['id'] for n in notes] == [first, second], notes
assert all(upper.fullmatch(n['id']) for n in notes)
assert doc['selected'] == first
assert notes[0]['body'] == '# Café "quoted"\n\ttab \\ slash \u2603', notes[0]['body']
assert notes[0]['created'] == '2027-01-15T08:00:00Z', notes[0]['created']
assert notes[0]['updated'] == '2023-11-14T22:13:20Z', notes[0]['updated']
assert notes[1]['created'] == notes[1]['updated'] == '2001-01-01T00:00:00Z'
folder = os.path.dirname(path)
modes = [oct(os.stat(p).st_mode & 0o777) for p in (path, folder, os.path.dirname(folder))]
assert modes == ['0o600', '0o700', '0o700'], modes
)PY";
  // The path and both ids go in as arguments, so nothing has to be quoted inside the script. The
  // hook there sees the key pairs of each object in file order, which a finished dictionary would
  // not check. A failed assert ends Python with a nonzero status, and its message arrives in err.
  const auto result = test::run(
      {"/usr/bin/python3", "-c", script, path, store.notes()[0].id.text(), second->id.text()});
  EXPECT_EQ(result.status, 0) << result.err;

  // Read back, sub-second parts are gone.
  ScratchpadStore again(path, fixedClock());
  // The first store is still open here, so reading the file must not depend on its being closed.
  ASSERT_EQ(again.notes().size(), 2u);
  EXPECT_EQ(again.notes()[0].updated, 1700000000);
  EXPECT_EQ(again.notes()[0].body, store.notes()[0].body);
  EXPECT_EQ(again.selectedID(), store.notes()[0].id);
}

TEST(ScratchpadStore, SaveThrowsWhenNothingCanBeWritten) {
  test::TempDir dir;
  {
    // A date no ISO 8601 year can hold.
    ScratchpadStore store(dir.file("notes.json"), fixedClock());
    store.add("far", 1e300);
    // Caught by hand and not with EXPECT_THROW, because the reason inside the error is checked
    // too.
    try {
      store.save();
      ADD_FAILURE() << "saved";
    } catch (const files::FileError& error) {
      EXPECT_EQ(error.reason(), files::FileError::Reason::cannotEncode);
    }
    // Encoding has to fail before the file is touched: no empty or partial file may appear.
    EXPECT_FALSE(files::exists(dir.file("notes.json")));
  }
  {
    // The folder's place is taken by a file.
    ASSERT_TRUE(files::writeFileAtomically(dir.file("taken"), "x"));
    ScratchpadStore store(dir.file("taken/notes.json"), fixedClock());
    try {
      store.save();
      ADD_FAILURE() << "saved";
    } catch (const files::FileError& error) {
      EXPECT_EQ(error.reason(), files::FileError::Reason::cannotCreateFolder);
    }
  }
  {
    // A folder at the file's path.
    ASSERT_TRUE(files::makeDirectories(dir.file("folder/notes.json")));
    ScratchpadStore store(dir.file("folder/notes.json"), fixedClock());
    EXPECT_THROW(store.save(), files::FileError);
    // The folder must still be there after the failed save, neither replaced nor removed.
    EXPECT_EQ(files::stat(dir.file("folder/notes.json"))->type, files::FileType::directory);
  }
}

// ---- What could not be read is kept ------------------------------------------------------

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nogroupGid = 65534;
// The date and time come from kNow in UTC with the fraction dropped, so this name must change
// whenever kNow does.
const char* const kCorrupt = "notes.json.corrupt-20270115T080000";

// Runs a save that is expected to fail and returns the reason. If the save succeeds, the test is
// marked as failed and the returned reason is only a filler, as the function must return
// something.
files::FileError::Reason saveFailure(ScratchpadStore& store) {
  try {
    store.save();
  } catch (const files::FileError& error) {
    return error.reason();
  }
  ADD_FAILURE() << "saved";
  return files::FileError::Reason::cannotWrite;
}

TEST(ScratchpadStore, FileTooLargeToReadIsMovedAsideAndKept) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  const std::string text = fileJSON(2);
  ASSERT_TRUE(files::writeFileAtomically(path, text));
  // A cap below the file's size stands in for a file over 64 MiB.
  ScratchpadStore store(path, fixedClock(), 16);
  EXPECT_EQ(bodies(store), std::vector<std::string>{""});
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"notes.json"});  // nothing copied
  store.save();
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"notes.json", kCorrupt}));
  EXPECT_EQ(readAll(dir.file(kCorrupt)), text);
  // Opened without the small cap, the file now gives the blank note and not the two old ones, so
  // the save did replace it.
  EXPECT_EQ(bodies(ScratchpadStore(path, fixedClock())), std::vector<std::string>{""});
}

// Starting is never held up by an unreadable file, however large, and starts that never save
// leave nothing behind: the file is moved (a rename) by the first save, never copied.
TEST(ScratchpadStore, AnUnreadableFileIsMovedOnceByTheFirstSave) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  const std::string bad = "{not json";
  ASSERT_TRUE(files::writeFileAtomically(path, bad));
  // Each store is closed at the end of its round without a save, like a program that is started
  // and quit with nothing written.
  for (int start = 0; start < 3; ++start) {
    ScratchpadStore store(path, fixedClock());
    EXPECT_EQ(bodies(store), std::vector<std::string>{""});
  }
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"notes.json"});
  ScratchpadStore store(path, fixedClock());
  // A body other than blank shows afterwards that the new file holds this store's note and not
  // just a default one.
  store.update(store.notes()[0].id, "kept", 1);
  store.save();
  EXPECT_EQ(readAll(dir.file(kCorrupt)), bad);
  EXPECT_EQ(bodies(ScratchpadStore(path, fixedClock())), std::vector<std::string>{"kept"});
  store.save();  // moved once: the next save simply replaces the file
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"notes.json", kCorrupt}));
}

TEST(ScratchpadStore, SaveThrowsAndKeepsTheOriginalWhenItCannotBeMoved) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  const std::string bad = "{not json";
  ASSERT_TRUE(files::writeFileAtomically(path, bad));
  // Every name the move could take is taken (plain empty files: the fsync of each store write
  // would make a thousand of them take seconds).
  const std::string base = dir.file(kCorrupt);
  // The first choice has no number and the later ones end in -2 up to -1000, which makes a
  // thousand names. Each stream is a temporary, so the file is made and closed at once and no
  // descriptors pile up.
  for (int n = 1; n <= 1000; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    ASSERT_TRUE(std::ofstream(name));
  }
  ScratchpadStore store(path, fixedClock());
  EXPECT_EQ(saveFailure(store), files::FileError::Reason::cannotKeepOriginal);
  EXPECT_EQ(readAll(path), bad);
  // Freeing just the last name shows that the search goes all the way to 1000 and that a failed
  // save does not stop a later one from working.
  files::removeFile(base + "-1000");
  store.save();  // the next save tries again
  EXPECT_EQ(readAll(base + "-1000"), bad);
}

TEST(ScratchpadStore, SomethingOtherThanAFileIsLeftInPlace) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A store that
  // simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ScratchpadStore store(path, fixedClock());  // does not block on the FIFO
  EXPECT_EQ(bodies(store), std::vector<std::string>{""});
  // Unlike an undecodable file, a FIFO is not moved out of the way: the save is refused and the
  // folder stays as it was.
  EXPECT_EQ(saveFailure(store), files::FileError::Reason::notARegularFile);
  EXPECT_EQ(files::linkStat(path)->type, files::FileType::fifo);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"notes.json"});
}

// A file its owner cannot read may hold every note: it stays where it is and no save
// replaces it. As root the store runs as nobody, for whom the mode binds.
TEST(ScratchpadStore, FileWithoutReadPermissionStaysAndSavesFail) {
  test::TempDir dir;
  // The store may run as nobody, who must be able to pass through the temporary folder to reach
  // the notes.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("notes");
  const std::string path = folder + "/notes.json";
  const std::string text = fileJSON(1);
  ASSERT_TRUE(files::makeDirectories(folder, 0700));
  ASSERT_TRUE(files::writeFileAtomically(path, text, 0000));
  // Permission bits do not stop root from reading, so under root the test would prove nothing
  // without a change of user.
  const bool root = ::geteuid() == 0;
  if (root) {
    // With the folder as its own, the child would be able to rename or replace the file in it.
    // That the file stays is then the store's doing and not the effect of a missing permission.
    ASSERT_EQ(::chown(folder.c_str(), nobodyUid, nogroupGid), 0);
    ASSERT_EQ(::chown(path.c_str(), nobodyUid, nogroupGid), 0);
  }
  // Giving up root cannot be undone, so it happens in a child process. Test assertions made there
  // would not reach the parent, so the child reports by exit code: 3 for a failed change of user,
  // 4 for a readable file, 5 for unexpected notes, 6 for another reason, 7 for a save that went
  // through and 0 for the expected refusal.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order counts: groups first, then the group id, and the user id last. Once the user id is
    // given up, the process may no longer change its groups.
    if (root &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(nogroupGid, nogroupGid, nogroupGid) != 0 ||
         ::setresuid(nobodyUid, nobodyUid, nobodyUid) != 0)) {
      ::_exit(3);
    }
    if (files::readFile(path, 1 << 20)) ::_exit(4);  // the mode must bind
    // The store closes (and lets its lock go) before the child leaves.
    ::_exit([&] {
      ScratchpadStore store(path, fixedClock());
      if (store.notes().size() != 1 || !store.notes()[0].body.empty()) return 5;
      store.update(store.notes()[0].id, "new", 1);
      try {
        store.save();
      } catch (const files::FileError& error) {
        return error.reason() == files::FileError::Reason::cannotRead ? 0 : 6;
      }
      return 7;
    }());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by itself and was not killed by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names(folder), std::vector<std::string>{"notes.json"});
  // The file has mode 0000, so it must be made readable before its text can be compared.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // A folder and a file of another user's are never taken for the user's: both go back first.
  ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_EQ(readAll(path), text);
  EXPECT_EQ(bodies(ScratchpadStore(path, fixedClock())), std::vector<std::string>{"note 1"});
}

// The file moved aside is the original, byte for byte, as `cmp` sees it.
TEST(ScratchpadStore, MovedAsideFileIsByteEqual) {
  test::TempDir dir;
  const std::string path = dir.file("notes.json");
  std::string bad = "{\"notes\": [\x00\xff\xfe";
  bad.append(1, '\0');
  bad += std::string(70000, 'x');  // more than one read block
  ASSERT_TRUE(files::writeFileAtomically(path, bad));
  // A second copy that no store ever opens, so cmp has something independent to compare with.
  ASSERT_TRUE(files::writeFileAtomically(dir.file("expected"), bad));
  ScratchpadStore store(path, fixedClock());
  store.save();
  // cmp ends with 0 only when both files are equal to the last byte; otherwise its output tells
  // where they differ.
  const auto result = test::run({"cmp", dir.file("expected"), dir.file(kCorrupt)});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace kelvo
