#include "Memory/MemoryEngine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "AI/ShownText.h"
#include "Memory/MemoryChunker.h"
#include "Memory/MemoryText.h"
#include "Platform/Files.h"
#include "Platform/Hash.h"
#include "Platform/Text.h"
#include "Redactor.h"
#include "support/EarlierMemory.h"
#include "support/MemoryItems.h"
#include "support/RecoveringElsewhere.h"
#include "support/Restore.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;

constexpr Date kNowMemoryEngine = 1'750'000'000;  // a Sunday afternoon in June 2025, UTC
const calendar::Calendar kUTC(calendar::TimeZone::utc(), 1, 1);

ScreenshotRecord shot(std::int64_t id, const std::string& ocr, Date at = kNowMemoryEngine - 3600) {
  ScreenshotRecord r;
  r.id = id;
  r.path = "/shots/Shot " + std::to_string(id) + ".png";
  r.createdAt = at;
  r.app = "Preview";
  r.ocrText = ocr;
  return r;
}

ClipRecord clip(std::int64_t id, ClipKind kind, const std::string& plain,
                const std::string& title = "A clip") {
  ClipRecord c;
  c.id = id;
  c.kind = kind;
  c.title = title;
  c.plain = plain;
  c.sourceApp = "Notes";
  c.createdAt = kNowMemoryEngine - 7200;
  return c;
}

struct Fixture {
  TempDir dir;
  std::string path = dir.file("data/memory.sqlite");
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>(path);
  std::shared_ptr<MemoryEmbedder> embedder = std::make_shared<HashingEmbedder>();
  MemoryEngine engine{store, embedder, 40'000};

  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& item : store->recent(1000)) out.push_back(item.key);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(MemoryEngineItemsTest, BuildsItemsFromRecords) {
  ScreenshotRecord r = shot(7, std::string(10'000, 'x'));
  r.caption = "  spoken words \n";
  r.summary = "A summary";
  r.tags = {"a", "b"};
  r.client = "";
  r.windowTitle = "Window";
  r.url = "https://example.org";
  r.thumbPath = "/t.png";
  const MemoryItem item = MemoryEngine::item(r, "proj");
  EXPECT_EQ(item.key, "screenshot:7");
  EXPECT_EQ(item.title, "Shot 7");
  EXPECT_EQ(item.body, "  spoken words \n\nA summary\na, b\nWindow\nhttps://example.org\n" +
                           std::string(6000, 'x'));
  EXPECT_EQ(item.project, "proj");
  EXPECT_EQ(item.thumbPath, "/t.png");
  auto voice = MemoryEngine::voiceItem(r, std::nullopt);
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->key, "voice:7");
  EXPECT_EQ(voice->kind, MemoryKind::voiceNote);
  EXPECT_EQ(voice->body, "spoken words");
  r.caption = " \n";
  EXPECT_FALSE(MemoryEngine::voiceItem(r, std::nullopt));

  struct Case {
    ClipKind kind;
    std::string plain;
    std::optional<std::string> body;
  };
  for (const Case& c :
       {Case{ClipKind::color, "#ff0000", std::nullopt}, Case{ClipKind::image, " \n", std::nullopt},
        Case{ClipKind::file, "", "A clip"}, Case{ClipKind::text, "  hello \n", "hello"}}) {
    auto got = MemoryEngine::item(clip(3, c.kind, c.plain), std::nullopt);
    ASSERT_EQ(got.has_value(), c.body.has_value()) << c.plain;
    if (got) {
      EXPECT_EQ(got->body, *c.body);
      EXPECT_EQ(got->key, "clip:3");
      EXPECT_FALSE(got->path);
    }
  }
}

TEST(MemoryEngineItemsTest, AnswersKeyByQuestionAndAnswer) {
  EXPECT_FALSE(
      MemoryEngine::answerItem("q", std::nullopt, " \n\t", kNowMemoryEngine, std::nullopt));
  auto a = MemoryEngine::answerItem(" What is X? ", "Topic", " It is Y. ", kNowMemoryEngine, "p");
  auto b = MemoryEngine::answerItem("What is X?", std::nullopt, "It is Y.", kNowMemoryEngine,
                                    std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, b->key);
  char expected[32];
  std::snprintf(expected, sizeof expected, "answer:%llx",
                static_cast<unsigned long long>(hash::fnv1a64("What is X?\x01It is Y.")));
  EXPECT_EQ(a->key, expected);
  EXPECT_EQ(a->title, "What is X? \u00B7 Topic");
  EXPECT_EQ(b->title, "What is X?");
  EXPECT_EQ(MemoryEngine::answerItem("q", "", "a", kNowMemoryEngine, std::nullopt)->title,
            "q \u00B7 ");
  EXPECT_EQ(a->app, "Claude");
  EXPECT_EQ(a->sourceID, 0);
  auto longOne = MemoryEngine::answerItem(std::string(300, 'q'), std::nullopt,
                                          std::string(9000, 'a'), kNowMemoryEngine, std::nullopt);
  EXPECT_EQ(text::graphemeCount(longOne->title), 200u);
  EXPECT_EQ(text::graphemeCount(longOne->body), 8000u);
}

// Words and blanks, `characters` long, ending in a blank: what comes after it stands alone.
std::string wordsOf(std::size_t characters) {
  std::string out;
  while (out.size() + 1 < characters) out += out.size() % 5 == 4 ? ' ' : 'w';
  out.resize(characters - 1, 'w');
  return out + " ";
}

// Items are kept as stored and redacted when shown: a cap that would fall inside a card or an
// e-mail address cuts before it, so no piece of it (15 of 16 digits, the start of the address)
// is kept for the redactor to miss; a value that ends by the cap stays whole.
TEST(MemoryEngineItemsTest, CapsNeverCutAHiddenValue) {
  const std::string card = "4532 0151 1283 0366";
  const std::string mail = "lpcutlong@example.com";
  ASSERT_TRUE(Redactor::luhnValid(card));
  struct Case {
    std::string name;
    std::size_t cap;
    std::function<std::string(const std::string&)> cut;  // the item's text made from a long one
  };
  const std::vector<Case> cases = {
      {"screenshot text", 6000,
       [](const std::string& t) { return MemoryEngine::item(shot(1, t), std::nullopt).body; }},
      {"clip text", 6000,
       [](const std::string& t) {
         return MemoryEngine::item(clip(2, ClipKind::text, t), std::nullopt)->body;
       }},
      {"answer", 8000,
       [](const std::string& t) {
         return MemoryEngine::answerItem("q", std::nullopt, t, kNowMemoryEngine, std::nullopt)
             ->body;
       }},
      {"answer title", 200,
       [](const std::string& t) {
         return MemoryEngine::answerItem(t, std::nullopt, "a", kNowMemoryEngine, std::nullopt)
             ->title;
       }},
  };
  for (const Case& c : cases) {
    for (const std::string& value : {card, mail}) {
      SCOPED_TRACE(c.name + " / " + value);
      const std::string before = wordsOf(c.cap - 6);
      EXPECT_EQ(c.cut(before + value + " and after"), before);
      const std::string whole = wordsOf(c.cap - value.size()) + value;
      EXPECT_EQ(c.cut(whole + " and after"), whole);
    }
  }
}

TEST(MemoryEngineSyncTest, KeepsExactlyThePassedRecordsAndEveryAnswer) {
  Fixture f;
  f.engine.addAnswer("What did we pick?", "Plans", "The blue one.", kNowMemoryEngine, std::nullopt);
  f.engine.sync({shot(1, "old")}, {clip(9, ClipKind::text, "old clip")}, {}, {});
  ScreenshotRecord captioned = shot(2, "receipt");
  captioned.caption = "lunch receipt";
  const std::vector<ScreenshotRecord> shots = {shot(1, "invoice"), captioned};
  const std::vector<ClipRecord> clips = {clip(5, ClipKind::color, "#fff")};
  // Changed screenshot 1, new screenshot 2 and its voice note; clip 9 removed.
  EXPECT_EQ(f.engine.sync(shots, clips, {}, {{2, "proj"}}), 4u);
  EXPECT_EQ(f.engine.sync(shots, clips, {}, {{2, "proj"}}), 0u);
  const auto answerKey =
      MemoryEngine::answerItem("What did we pick?", std::nullopt, "The blue one.", 0, {})->key;
  std::vector<std::string> expected = {answerKey, "screenshot:1", "screenshot:2", "voice:2"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f.keys(), expected);
  EXPECT_EQ(f.store->item("screenshot:2")->project, "proj");
  EXPECT_EQ(f.engine.sync({}, {}, {}, {}), 3u);
  EXPECT_EQ(f.keys(), std::vector<std::string>{answerKey});
}

// A large sync goes in several transactions; every record lands and a repeat changes nothing.
TEST(MemoryEngineSyncTest, LargeSyncsCountEveryRecord) {
  Fixture f;
  std::vector<ClipRecord> clips;
  for (int i = 1; i <= 700; ++i)
    clips.push_back(clip(i, ClipKind::text, "clip " + std::to_string(i)));
  EXPECT_EQ(f.engine.sync({}, clips, {}, {}), 700u);
  EXPECT_EQ(f.engine.sync({}, clips, {}, {}), 0u);
  clips.resize(300);
  EXPECT_EQ(f.engine.sync({}, clips, {}, {}), 400u);
  EXPECT_EQ(f.store->count(MemoryKind::clip), 300);
}

TEST(MemoryEngineSyncTest, AnswerTwiceKeepsOneItemWithTheLastTopic) {
  Fixture f;
  f.engine.addAnswer("Q", "first", "A", kNowMemoryEngine, std::nullopt);
  f.engine.addAnswer("Q", "second", "A", kNowMemoryEngine, std::nullopt);
  EXPECT_EQ(f.store->count(), 1);
  EXPECT_EQ(f.store->recent(1).front().title, "Q \u00B7 second");
  EXPECT_EQ(f.engine.pendingCount(), 0) << "an answer is embedded at once";
  EXPECT_FALSE(f.engine.addAnswer("Q", std::nullopt, "  ", kNowMemoryEngine, std::nullopt));
  EXPECT_EQ(f.store->count(), 1);
}

TEST(MemoryEngineEmbedTest, EmbedsPendingItemsAndFollowsTheModel) {
  Fixture f;
  EXPECT_EQ(f.engine.embedBatch(10), 0u);
  std::vector<ScreenshotRecord> shots;
  for (int i = 1; i <= 5; ++i) shots.push_back(shot(i, "text number " + std::to_string(i)));
  f.engine.sync(shots, {}, {}, {});
  EXPECT_EQ(f.engine.pendingCount(), 5);
  EXPECT_EQ(f.engine.embedBatch(3), 3u);
  EXPECT_EQ(f.engine.embedBatch(3), 2u);
  EXPECT_EQ(f.engine.embedBatch(3), 0u);
  EXPECT_EQ(f.store->vectors(f.embedder->modelID(), 100).size(), 5u);

  MemoryEngine other(f.store, std::make_shared<HashingEmbedder>(128), 100);
  EXPECT_EQ(other.pendingCount(), 5);
  MemoryEngine plain(f.store, nullptr, 100);
  EXPECT_EQ(plain.pendingCount(), 0);
  EXPECT_EQ(plain.embedBatch(10), 0u);
}

// A second model that understands one thing: bills. Another name and dimension than the
// hashing embedder's, as the sentence encoder has.
class BillsEncoder final : public MemoryEmbedder {
 public:
  const std::string& modelID() const override { return id_; }
  std::optional<std::vector<float>> embed(std::string_view text) override {
    const std::string folded = MemoryText::fold(text);
    const bool bill =
        folded.find("invoice") != std::string::npos || folded.find("charge") != std::string::npos;
    return bill ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 1, 0};
  }

 private:
  std::string id_ = "bills-encoder-d3";
};

// When the program changes its model (the encoder's weights arrive), what the hashing model
// embedded is embedded again by the next batches and searched with the new model only.
TEST(MemoryEngineEmbedTest, ReembedsAndSearchesWithTheNewModelOnly) {
  Fixture f;
  f.engine.sync({shot(1, "Rivera Pipe & Drain, invoice 5521, total 240 USD"),
                 shot(2, "Standup notes: ship the release on Thursday")},
                {}, {}, {});
  while (f.engine.embedBatch(10) > 0) {
  }
  ASSERT_EQ(f.engine.pendingCount(), 0);
  ASSERT_EQ(f.store->vectors(f.embedder->modelID(), 100).size(), 2u);

  auto encoder = std::make_shared<BillsEncoder>();
  MemoryEngine next(f.store, encoder, 40'000);
  const std::string question = "what did the plumber charge me";
  EXPECT_EQ(next.pendingCount(), 2);
  EXPECT_TRUE(next.search(question, kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC).empty())
      << "the hashing model's vectors are never compared with the new model's";

  EXPECT_EQ(next.embedBatch(1), 1u);
  EXPECT_EQ(next.embedBatch(10), 1u);
  EXPECT_EQ(next.embedBatch(10), 0u);
  EXPECT_EQ(next.pendingCount(), 0);
  EXPECT_EQ(f.store->vectors(encoder->modelID(), 100).size(), 2u);
  EXPECT_EQ(f.store->vectors(f.embedder->modelID(), 100).size(), 0u);
  EXPECT_EQ(f.engine.pendingCount(), 2) << "the old model would have to embed them again";

  const auto hits = next.search(question, kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.front().item.key, "screenshot:1");
  EXPECT_EQ(hits.front().reasons, std::vector<MemoryReason>{MemoryReason::meaning()});
}

// The hashing model, telling which texts it was asked to embed.
class CountingEmbedder final : public MemoryEmbedder {
 public:
  const std::string& modelID() const override { return model_.modelID(); }
  std::optional<std::vector<float>> embed(std::string_view text) override {
    embedded.emplace_back(text);
    return model_.embed(text);
  }
  std::vector<std::string> embedded;

 private:
  HashingEmbedder model_;
};

// A memory of the first layout, whose vectors were made of the stored passages, opened by
// today's store: the items whose passages show as they were stored keep their vectors and are
// compared by meaning at once; the search says that some items still wait for theirs; and
// embedding them again makes only the vectors of the passages that show differently today.
TEST(MemoryEngineEmbedTest, AnEarlierMemoryKeepsItsMeaningAndEmbedsOnlyWhatShowsDifferently) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  auto item = [](const std::string& key, const std::string& body, Date at) {
    MemoryItem out;
    out.key = key;
    out.kind = MemoryKind::clip;
    out.sourceID = 1;
    out.title = "Notes " + key;
    out.body = body;
    out.createdAt = at;
    return out;
  };
  std::string sentences;
  for (int i = 1; i <= 10; ++i) {
    sentences +=
        "Part " + std::to_string(i) + " of the plan lists who reviews the budget and when. ";
  }
  const MemoryItem forecast = item(
      "clip:1", "The revenue forecast for next quarter grows by a tenth.", kNowMemoryEngine - 60);
  const MemoryItem hiding =
      item("clip:2", sentences + "Mail the draft to jane.doe@example.com.", kNowMemoryEngine - 120);
  HashingEmbedder hashing;
  {
    MemoryStore store(path);
    for (const MemoryItem* it : {&forecast, &hiding}) {
      std::vector<MemoryStore::Passage> passages;
      for (const auto& text : MemoryChunker::passages(*it)) {
        passages.push_back({text, hashing.embed(text)});
      }
      store.setChunks(store.upsert(*it).id, passages, hashing.modelID());
    }
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, test::firstMemoryLayout, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  auto embedder = std::make_shared<CountingEmbedder>();
  MemoryEngine engine(std::make_shared<MemoryStore>(path), embedder, 40'000);
  EXPECT_EQ(engine.store().upkeepAll().state, shownindex::UpkeepStep::State::idle);
  auto search = [&](const std::string& question, bool& awaiting) {
    MemoryStore::ReadBudget budget{std::chrono::steady_clock::now() + std::chrono::seconds(30)};
    auto hits =
        engine.search(question, kNowMemoryEngine, {}, std::nullopt, 8, kUTC, &budget, nullptr);
    EXPECT_FALSE(budget.cutShort());
    awaiting = budget.awaitingVectors;
    return hits;
  };
  bool awaiting = false;
  const auto hits = search("the revenue forcast for next quartr grows by a tenth", awaiting);
  EXPECT_TRUE(awaiting);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().item.key, "clip:1");
  EXPECT_NE(
      std::find(hits.front().reasons.begin(), hits.front().reasons.end(), MemoryReason::meaning()),
      hits.front().reasons.end())
      << "compared by the vectors it kept";

  const auto stored = MemoryChunker::passages(hiding);
  std::vector<std::string> changed;
  for (const auto& passage : MemoryChunker::passages(MemoryStore::shownItem(hiding))) {
    if (std::find(stored.begin(), stored.end(), passage) == stored.end()) {
      changed.push_back(passage);
    }
  }
  ASSERT_FALSE(changed.empty());
  ASSERT_LT(changed.size(), stored.size());
  embedder->embedded.clear();
  EXPECT_EQ(engine.pendingCount(), 1);
  EXPECT_EQ(engine.embedBatch(10), 1u);
  EXPECT_EQ(embedder->embedded, changed);
  EXPECT_EQ(engine.pendingCount(), 0);
  const auto rowID = engine.store().rowID("clip:2");
  ASSERT_TRUE(rowID);
  std::size_t vectors = 0;
  for (const auto& v : engine.store().vectors(hashing.modelID(), 100)) {
    if (v.itemID != *rowID) continue;
    ++vectors;
    const auto text = engine.store().chunkText(v.itemID, v.ord);
    ASSERT_TRUE(text);
    EXPECT_EQ(v.vector, hashing.embed(*text));
  }
  EXPECT_EQ(vectors, MemoryChunker::passages(MemoryStore::shownItem(hiding)).size())
      << "every passage shown today has its vector";
  search("the revenue forcast for next quartr grows by a tenth", awaiting);
  EXPECT_FALSE(awaiting);
}

// A caller drains the queue with "while embedBatch(n) > 0"; a store that cannot take the
// passages (a full disk, a read-only file) must end that loop, not report work done.
TEST(MemoryEngineEmbedTest, StopsAtTheFirstStoreFailure) {
  Fixture f;
  std::vector<ScreenshotRecord> shots;
  for (int i = 1; i <= 4; ++i) shots.push_back(shot(i, "text " + std::to_string(i)));
  f.engine.sync(shots, {}, {}, {});
  {
    sqlite3* db = nullptr;
    sqlite3_open(f.path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER full BEFORE INSERT ON chunks BEGIN "
                           "SELECT RAISE(ABORT, 'database or disk is full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  int rounds = 0;
  while (f.engine.embedBatch(2) > 0 && rounds < 10) ++rounds;
  EXPECT_EQ(rounds, 0);
  EXPECT_EQ(f.engine.pendingCount(), 4);
}

// What awaits embedding, read from a file damaged under the store or while another process holds
// its lock, is told apart from nothing pending, as the store's own reads tell it: a drain that ends
// at a 0, or a count of 0, knows whether the file said so. Without an embedder nothing is read and
// nothing is wrong.
TEST(MemoryEngineEmbedTest, ThePendingReadsSayWhyTheyFoundNothing) {
  struct Case {
    const char* name;
    std::function<std::int64_t(MemoryEngine&, sqlite::Trouble*)> read;  // what it found pending
  };
  const Case cases[] = {
      {"embedBatch",
       [](MemoryEngine& e, sqlite::Trouble* t) {
         return static_cast<std::int64_t>(e.embedBatch(100, t));
       }},
      {"pendingCount", [](MemoryEngine& e, sqlite::Trouble* t) { return e.pendingCount(t); }},
  };
  constexpr std::int64_t kPending = 24;
  TempDir made;
  const std::string file = made.file("memory.sqlite");
  {
    MemoryStore store(file);
    test::addSpreadItems(store, kPending);
  }
  const std::string bytes = files::readFile(file, 1 << 24).value_or("");
  ASSERT_GT(bytes.size(), 8 * 4096u);
  // Every page but the first written over: the header still reads, the items do not.
  const std::string damaged = bytes.substr(0, 4096) + std::string(bytes.size() - 4096, '\x5a');

  const auto embedder = std::make_shared<HashingEmbedder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each column on a copy of its own: a sound embedBatch leaves nothing pending.
    auto copy = [&](TempDir& dir) {
      const std::string path = dir.file("memory.sqlite");
      EXPECT_TRUE(files::writeFileAtomically(path, bytes, 0600));
      return std::make_shared<MemoryStore>(path);
    };
    {
      TempDir dir;
      auto store = copy(dir);
      MemoryEngine plain(store, nullptr, 100);
      sqlite::Trouble trouble = sqlite::Trouble::busy;
      EXPECT_EQ(c.read(plain, &trouble), 0);
      EXPECT_EQ(trouble, sqlite::Trouble::none) << "no embedder";
      MemoryEngine engine(store, embedder, 100);
      trouble = sqlite::Trouble::damaged;
      EXPECT_EQ(c.read(engine, &trouble), kPending);
      EXPECT_EQ(trouble, sqlite::Trouble::none) << "sound";
    }
    {
      TempDir dir;
      auto store = copy(dir);
      MemoryEngine engine(store, embedder, 100);
      test::copyOver(store->path(), damaged);
      sqlite::Trouble trouble = sqlite::Trouble::none;
      EXPECT_EQ(c.read(engine, &trouble), 0);
      EXPECT_EQ(trouble, sqlite::Trouble::damaged) << "damaged";
    }
    TempDir dir;
    auto store = copy(dir);
    MemoryEngine engine(store, embedder, 100);
    EXPECT_EQ(store->count(), kPending);  // read once already, as a running program's store has
    {
      test::InstantReadWaits instant;
      auto holder = test::recoveringElsewhere({store->path()});
      ASSERT_TRUE(holder);
      sqlite::Trouble trouble = sqlite::Trouble::none;
      EXPECT_EQ(c.read(engine, &trouble), 0);
      EXPECT_EQ(trouble, sqlite::Trouble::busy) << "locked elsewhere";
    }
    sqlite::Trouble trouble = sqlite::Trouble::busy;
    EXPECT_EQ(c.read(engine, &trouble), kPending);
    EXPECT_EQ(trouble, sqlite::Trouble::none) << "lock let go";
  }
}

// Shown as redacted, a search must not depend on a hidden value, in its scores too: an item
// whose text holds one is compared by meaning like any other (its vectors are of its shown
// passages) and is found by its shown words alone. Two memories that differ only in the hidden
// token answer a guess at the first one alike; shown as stored, they do not, which is what is
// at stake. (Different questions may score clean items differently; the same one may not.)
TEST(MemoryEngineSearchTest, ShownAsRedactedNoScoreDependsOnAHiddenValue) {
  const MemoryEngine::Showing redacted{[](std::string_view text) {
    shown::Text out = shown::of(text, true);
    return MemoryEngine::Showing::Shown{std::move(out.text), std::move(out.hidden)};
  }};
  const std::string token = "ghp_R8tWq2ZkM5yHc7VbN4xLp9FjD3sGa6Ue1Ko0";
  std::string other = token;
  other[20] = 'Q';  // the same shape, differing just past the guessed prefix
  const std::string guess = "deploy " + token.substr(0, 24);
  auto scores = [&](const std::string& held, const MemoryEngine::Showing* showing) {
    Fixture f;
    f.engine.addAnswer("deploy notes", std::nullopt, "deploy notes " + held, kNowMemoryEngine - 60,
                       {});
    f.engine.addAnswer("deploy lunch", std::nullopt, "deploy notes about lunch",
                       kNowMemoryEngine - 120, {});
    std::vector<std::pair<std::string, double>> out;
    for (const auto& hit : f.engine.search(guess, kNowMemoryEngine, std::nullopt, std::nullopt, 8,
                                           kUTC, nullptr, showing)) {
      out.emplace_back(hit.item.title, hit.score);
    }
    return out;
  };
  EXPECT_NE(scores(token, nullptr), scores(other, nullptr));
  const auto shown = scores(token, &redacted);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown, scores(other, &redacted));
}

TEST(MemoryEngineSearchTest, FindsByWordsMeaningAndDates) {
  Fixture f;
  ScreenshotRecord bill = shot(1, "Invoice 2231 from the plumber, total 410 EUR");
  ScreenshotRecord old = shot(2, "Boarding pass to Lisbon", kNowMemoryEngine - 86'400 * 30);
  ScreenshotRecord yesterday = shot(3, "Quarterly roadmap slide", kNowMemoryEngine - 86'400);
  f.engine.sync({bill, old, yesterday}, {clip(4, ClipKind::text, "wifi password hunter2")}, {}, {});
  f.engine.addAnswer("How do I rotate the logs?", std::nullopt, "Use logrotate weekly.",
                     kNowMemoryEngine, std::nullopt);
  while (f.engine.embedBatch(10) > 0) {
  }
  EXPECT_TRUE(
      f.engine.search("the of", kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC).empty());

  auto hits =
      f.engine.search("plumber invoice", kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().item.key, "screenshot:1");

  hits = f.engine.search("lisbon", kNowMemoryEngine, std::nullopt,
                         std::set<MemoryKind>{MemoryKind::clip, MemoryKind::answer}, 8, kUTC);
  EXPECT_TRUE(hits.empty());
  hits = f.engine.search("lisbon", kNowMemoryEngine, std::nullopt, std::set<MemoryKind>{}, 8, kUTC);
  EXPECT_TRUE(hits.empty());

  hits = f.engine.search("yesterday", kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().item.key, "screenshot:3");

  hits = f.engine.search("rotating logs", kNowMemoryEngine, std::nullopt, std::nullopt, 8, kUTC);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().item.kind, MemoryKind::answer);
}

// kelvo-mcp keeps its engine for its whole life: a capture the desktop program embeds after
// the first search must be found by meaning in a later one, and a deleted one must be gone.
TEST(MemoryEngineSearchTest, ReadOnlyEngineFollowsLaterWrites) {
  for (bool writerStaysOpen : {false, true}) {
    SCOPED_TRACE(writerStaysOpen ? "writer open" : "writer gone");
    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    auto write = [&](const std::function<void(MemoryEngine&)>& body) {
      auto store = std::make_shared<MemoryStore>(path);
      MemoryEngine writer(store, std::make_shared<HashingEmbedder>(), 40'000);
      body(writer);
    };
    write([](MemoryEngine& e) {
      e.addAnswer("Dinner plans", std::nullopt, "Pasta at the corner place.", kNowMemoryEngine, {});
    });
    std::optional<std::shared_ptr<MemoryStore>> held;
    if (writerStaysOpen) held = std::make_shared<MemoryStore>(path);

    MemoryEngine reader(MemoryStore::openReadOnly(path), std::make_shared<HashingEmbedder>(),
                        40'000);
    const auto meaning = MemoryReason::meaning();
    auto found = [&](const std::string& question, const std::string& key) {
      for (const auto& hit : reader.search(question, kNowMemoryEngine, {}, std::nullopt, 8, kUTC)) {
        if (hit.item.key == key) {
          return std::find(hit.reasons.begin(), hit.reasons.end(), meaning) != hit.reasons.end();
        }
      }
      return false;
    };
    EXPECT_FALSE(found("kubernetes deployment rollbakc", "screenshot:9"));
    auto addShot = [&](MemoryEngine& e) {
      e.sync({shot(9, "kubernetes deployment rollback")}, {}, {}, {});
      while (e.embedBatch(10) > 0) {
      }
    };
    if (held) {
      MemoryEngine writer(*held, std::make_shared<HashingEmbedder>(), 40'000);
      addShot(writer);
    } else {
      write(addShot);
    }
    EXPECT_TRUE(found("kubernetes deployment rollbakc", "screenshot:9"));
    if (!writerStaysOpen) {
      for (const auto& side : sqlite::sideFiles(path)) EXPECT_FALSE(files::exists(side)) << side;
    }
  }
}

// A search reads the vectors, the items and their passages of one commit: while the desktop
// program rewrites an item back and forth, no hit shows one version of it ranked by the meaning
// of the other.
TEST(MemoryEngineSearchTest, AnAnswerReadsOneSnapshotWhileItemsAreRewritten) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  const std::string near = "quarterly revenue forecast";
  const std::string far = "garden hose repair";
  auto writerStore = std::make_shared<MemoryStore>(path);
  MemoryEngine writer(writerStore, std::make_shared<HashingEmbedder>(), 40'000);
  auto settle = [&](const std::string& text) {
    writer.sync({shot(1, text), shot(2, "weekly team lunch menu"), shot(3, "train timetable")}, {},
                {}, {});
    while (writer.embedBatch(10) > 0) {
    }
  };
  settle(near);

  std::atomic<bool> stop{false};
  std::thread rewriting([&] {
    for (int i = 0; !stop; ++i) settle(i % 2 == 0 ? far : near);
  });
  MemoryEngine reader(MemoryStore::openReadOnly(path), std::make_shared<HashingEmbedder>(), 40'000);
  const auto meaning = MemoryReason::meaning();
  int mixed = 0;
  int searches = 0;
  for (const auto start = std::chrono::steady_clock::now();
       searches < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3);
       ++searches) {
    MemoryStore::ReadBudget budget{std::chrono::steady_clock::now() + std::chrono::seconds(5)};
    for (const auto& hit :
         reader.search(near, kNowMemoryEngine, {}, std::nullopt, 8, kUTC, &budget)) {
      const bool byMeaning =
          std::find(hit.reasons.begin(), hit.reasons.end(), meaning) != hit.reasons.end();
      if (hit.item.key == "screenshot:1" && byMeaning &&
          hit.item.body.find("garden") != std::string::npos) {
        ++mixed;
      }
    }
  }
  stop = true;
  rewriting.join();
  EXPECT_EQ(mixed, 0) << "of " << searches << " searches";
}

// Vectors read before an engine is made (while its embedder loads) serve its searches only
// while the store is as it was when they were read.
TEST(MemoryEngineSearchTest, VectorsLoadedBeforehandServeOnlyAnUnchangedStore) {
  Fixture f;
  f.engine.sync({shot(1, "Rivera Pipe & Drain, invoice 5521, total 240 USD")}, {}, {}, {});
  while (f.engine.embedBatch(10) > 0) {
  }
  const auto early = MemoryEngine::loadVectors(*f.store, f.embedder->modelID(),
                                               HashingEmbedder::defaultDimension, 40'000, nullptr);
  ASSERT_TRUE(early.complete);
  ASSERT_EQ(early.vectors->rows(), 1u);
  f.engine.sync({shot(1, "Rivera Pipe & Drain, invoice 5521, total 240 USD"),
                 shot(9, "kubernetes deployment rollback")},
                {}, {}, {});
  while (f.engine.embedBatch(10) > 0) {
  }
  MemoryEngine later(f.store, f.embedder, 40'000, early);
  const auto hits =
      later.search("kubernetes deployment rollbakc", kNowMemoryEngine, {}, std::nullopt, 8, kUTC);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().item.key, "screenshot:9");
  EXPECT_NE(
      std::find(hits.front().reasons.begin(), hits.front().reasons.end(), MemoryReason::meaning()),
      hits.front().reasons.end())
      << "found by the vectors written after the early load";
}

TEST(MemoryEngineSearchTest, FilledFolderShowsTheSchemaToSqlite3) {
  TempDir dir;
  const std::string folder = dir.file("Kelvo");
  const std::string path = folder + "/memory.sqlite";
  {
    MemoryEngine engine(std::make_shared<MemoryStore>(path), std::make_shared<HashingEmbedder>(),
                        100);
    engine.sync({shot(1, "one")}, {clip(2, ClipKind::text, "two")}, {}, {});
    engine.embedBatch(10);
    engine.addAnswer("q", std::nullopt, "a", kNowMemoryEngine, std::nullopt);
  }
  EXPECT_EQ(files::stat(folder)->mode, 0700u);
  EXPECT_EQ(files::stat(path)->mode, 0600u);
  auto version = test::run({"sqlite3", path, "PRAGMA user_version;"});
  EXPECT_EQ(version.out, "1\n") << version.err;
  auto schema = test::run({"sqlite3", path, ".schema items"});
  EXPECT_NE(schema.out.find("CREATE TABLE items(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
                            "kind TEXT NOT NULL, source_id INTEGER NOT NULL DEFAULT 0"),
            std::string::npos)
      << schema.out;
  for (const char* part :
       {"idx_items_created ON items(created_at DESC)", "idx_items_embed ON items(needs_embed)",
        "idx_items_kind ON items(kind, source_id)"}) {
    EXPECT_NE(schema.out.find(part), std::string::npos) << part;
  }
  auto all = test::run({"sqlite3", path, ".schema"});
  for (const char* part :
       {"CREATE TABLE chunks(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE, "
        "ord INTEGER NOT NULL, text TEXT NOT NULL, vec BLOB, PRIMARY KEY(item_id, ord))",
        "CREATE VIRTUAL TABLE items_fts USING fts5(title, body, app, tokenize = 'unicode61 "
        "remove_diacritics 2')",
        "CREATE TABLE state(key TEXT PRIMARY KEY, value TEXT NOT NULL)"}) {
    EXPECT_NE(all.out.find(part), std::string::npos) << part << "\n" << all.out;
  }
  auto counts =
      test::run({"sqlite3", path, "SELECT kind, needs_embed FROM items ORDER BY kind, source_id;"});
  EXPECT_EQ(counts.out, "answer|0\nclip|0\nscreenshot|0\n");
}

}  // namespace
}  // namespace kelvo
