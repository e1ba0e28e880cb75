#include "Intents/IntentDirectory.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvo {
namespace {

using calendar::TimeZone;

// 2026-01-05 12:00 UTC.
constexpr double kJan5 = 1767614400.0;

TEST(IntentTextSearchTest, Terms) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"Find my screenshot of the Acme invoice", {"acme", "invoice"}},
      {"Where's the e-mail from the bank?", {"s", "e", "mail", "bank"}},
      {"show me my screenshots", {}},
      {"", {}},
      {"ACME acme Äpfel, café  e\u0301t\u00E9 ٣٤",
       {"acme", "acme", "äpfel", "café", "e\u0301té", "٣٤"}},
      {"東京 の invoice", {"東京", "の", "invoice"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IntentTextSearch::terms(c.query), c.terms) << c.query;
  EXPECT_EQ(IntentTextSearch::filler().size(), 27u);
}

TEST(IntentDirectoryTest, Summaries) {
  ScreenshotRecord shot("/shots/Screen Shot 1.png", "Screen Shot 1.png", kJan5, kJan5);
  shot.id = 4;
  shot.ocrText = "whole text";
  auto s = IntentDirectory::summary(shot, "en_US", TimeZone::utc());
  EXPECT_EQ(s.title, "Screen Shot 1.png");
  EXPECT_EQ(s.detail, "Jan 5, 2026");
  EXPECT_EQ(s.text, "whole text");
  EXPECT_EQ(s.path, "/shots/Screen Shot 1.png");
  shot.title = "  Invoice ";
  shot.app = "Safari ";
  shot.client = "Acme";
  s = IntentDirectory::summary(shot, "en_US", TimeZone::utc());
  EXPECT_EQ(s.title, "Invoice");
  EXPECT_EQ(s.detail, "Safari \u00B7 Acme \u00B7 Jan 5, 2026");

  ClipRecord clip;
  clip.id = 2;
  clip.plain = std::string(100, 'c');
  clip.pinned = true;
  clip.sourceApp = "Notes";
  auto c = IntentDirectory::summary(clip);
  EXPECT_EQ(c.title, std::string(60, 'c'));
  EXPECT_EQ(c.detail, "Notes \u00B7 Pinned \u00B7 Text");
  clip.pinned = false;
  clip.kind = ClipKind::link;
  clip.sourceApp = "Safari";
  EXPECT_EQ(IntentDirectory::summary(clip).detail, "Safari \u00B7 Links");
}

class IntentDirectoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shots = std::make_shared<ScreenshotStore>(dir.file("kelvo.sqlite"));
    clips = std::make_shared<ClipStore>(dir.file("clipboard.sqlite"));
  }

  std::int64_t addShot(const std::string& text, double createdAt, bool sensitive = false) {
    ++counter;
    ScreenshotRecord r("/shots/" + std::to_string(counter) + ".png",
                       std::to_string(counter) + ".png", createdAt, createdAt);
    r.ocrText = text;
    r.sensitive = sensitive;
    return shots->insert(r);
  }

  std::int64_t addClip(const std::string& plain, ClipKind kind = ClipKind::text,
                       bool pinned = false) {
    ++counter;
    const std::int64_t id =
        clips
            ->add({{"public.utf8-plain-text", plain + std::to_string(counter)}}, kind, "", plain,
                  "Notes", std::nullopt, 0, 0, std::nullopt, kJan5 + counter)
            .id;
    if (pinned) clips->setPinned(id, true);
    return id;
  }

  IntentDirectory directory() const {
    return IntentDirectory(shots, clips, "en_US", TimeZone::utc());
  }

  static std::vector<std::int64_t> ids(const std::vector<ScreenshotSummary>& found) {
    std::vector<std::int64_t> out;
    for (const auto& s : found) out.push_back(s.id);
    return out;
  }
  static std::vector<std::int64_t> ids(const std::vector<ClipSummary>& found) {
    std::vector<std::int64_t> out;
    for (const auto& s : found) out.push_back(s.id);
    return out;
  }

  test::TempDir dir;
  std::shared_ptr<ScreenshotStore> shots;
  std::shared_ptr<ClipStore> clips;
  int counter = 0;
};

TEST_F(IntentDirectoryStoreTest, ScreenshotsByTextWithTheFallbackRanking) {
  const auto one = addShot("acme only", kJan5 + 1);
  const auto twoOld = addShot("acme invoice", kJan5 + 2);
  const auto twoNew = addShot("invoice march", kJan5 + 3);
  const auto march = addShot("march", kJan5 + 4);
  const auto secret = addShot("acme invoice march", kJan5 + 5, true);
  (void)secret;
  const auto other = addShot("nothing here", kJan5 + 6);
  const IntentDirectory d = directory();

  // The joined search finds only the sensitive one: no fallback, nothing offered.
  EXPECT_TRUE(d.screenshots("acme invoice march", 10).empty());
  // Without it the fallback ranks by terms matched, newer first among equals.
  const auto tidy = addShot("unrelated", kJan5 + 7);
  shots->remove(secret);
  EXPECT_EQ(ids(d.screenshots("Find the acme invoice from march", 10)),
            (std::vector<std::int64_t>{twoNew, twoOld, march, one}));
  EXPECT_EQ(ids(d.screenshots("acme invoice march", 2)),
            (std::vector<std::int64_t>{twoNew, twoOld}));
  // A single term without a match runs no fallback.
  EXPECT_TRUE(d.screenshots("zebra", 10).empty());
  // Filler only: the newest screenshots.
  EXPECT_EQ(ids(d.screenshots("show me my screenshots", 3)),
            (std::vector<std::int64_t>{tidy, other, march}));
  EXPECT_EQ(ids(d.screenshots("acme invoice", 10)), (std::vector<std::int64_t>{twoOld}));
  EXPECT_TRUE(d.screenshots("acme", 0).empty());
  EXPECT_TRUE(d.screenshots("acme", -5).empty());
  // The largest limit doubles without overflow.
  EXPECT_EQ(d.screenshots("", std::numeric_limits<std::int64_t>::max()).size(), 6u);
}

// Only the first 16 terms of a long query get a search of their own: a screenshot that holds
// only the 18th term is not found by the fallback, one that holds the first is.
TEST_F(IntentDirectoryStoreTest, FallbackSearchesOnlyTheFirstSixteenTerms) {
  auto word = [](int i) {
    return std::string("x") + static_cast<char>('a' + i) + static_cast<char>('a' + i);
  };
  std::string query;
  for (int i = 0; i < 20; ++i) query += word(i) + " ";
  const auto first = addShot(word(0), kJan5);
  addShot(word(17), kJan5 + 1);
  EXPECT_EQ(ids(directory().screenshots(query, 10)), (std::vector<std::int64_t>{first}));
}

TEST_F(IntentDirectoryStoreTest, ScreenshotsByIDSkipUnknownAndSensitive) {
  std::vector<std::int64_t> made;
  for (int i = 1; i <= 8; ++i) made.push_back(addShot("shot", kJan5 + i, i == 5));
  ASSERT_EQ(made[6], 7);
  const IntentDirectory d = directory();
  const std::vector<std::int64_t> asked = {7, 3, 7, 9, 5};
  EXPECT_EQ(ids(d.screenshots(asked)), (std::vector<std::int64_t>{7, 3, 7}));
  EXPECT_EQ(ids(d.screenshots("shot", 20)).size(), 7u);
}

TEST_F(IntentDirectoryStoreTest, ClipsNeverOfferFilesOrSecrets) {
  const std::string key = "sk-ant-api03-" + std::string(40, 'A') + "xyzXYZ0123456789";
  const auto note = addClip("invoice note");
  const auto pinned = addClip("pinned invoice", ClipKind::text, true);
  const auto file = addClip("/Users/me/invoice.pdf", ClipKind::file, true);
  const auto keyClip = addClip("invoice token " + key);
  // A key inside a clip of 30,000 characters is judged too.
  const auto longKey = addClip("invoice " + std::string(30000, 'z') + " " + key);
  const auto empty = addClip("");
  const auto longPlain = addClip("invoice " + std::string(30000, 'y'));
  const IntentDirectory d = directory();

  EXPECT_EQ(ids(d.clips("find my invoice", false, 10)),
            (std::vector<std::int64_t>{pinned, longPlain, note}));
  EXPECT_EQ(ids(d.clips("invoice", true, 10)), (std::vector<std::int64_t>{pinned}));
  const std::vector<std::int64_t> asked = {file, keyClip, longKey, note, empty, 999};
  EXPECT_EQ(ids(d.clips(asked)), (std::vector<std::int64_t>{note, empty}));
  EXPECT_EQ(ids(d.clips("invoice", false, 1)), (std::vector<std::int64_t>{pinned}));
  EXPECT_TRUE(d.clips("invoice", false, -1).empty());
  EXPECT_EQ(d.clips("", false, std::numeric_limits<std::int64_t>::max()).size(), 4u);
}

TEST_F(IntentDirectoryStoreTest, Snippets) {
  Snippet mine{0, "My address", "addr", "1 Main St", 0, 0};
  Snippet sign{0, "Signature", "sig", "Thanks, me", 0, 0};
  Snippet other{0, "Greeting", std::nullopt, "Hello there", 0, 0};
  const auto mineID = clips->save(mine);
  const auto signID = clips->save(sign);
  const auto otherID = clips->save(other);
  (void)otherID;
  clips->markSnippetUsed(signID);
  const IntentDirectory d = directory();
  std::vector<std::string> names;
  for (const auto& s : d.snippets("  my\t", 10)) names.push_back(s.name);
  // "my" is no filler here: the name "My address" matches.
  EXPECT_EQ(names, (std::vector<std::string>{"My address"}));
  names.clear();
  for (const auto& s : d.snippets("", 2)) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Signature", "Greeting"}));
  const std::vector<std::int64_t> asked = {mineID, 12345, signID, mineID};
  std::vector<SnippetSummary> byID = d.snippets(asked);
  ASSERT_EQ(byID.size(), 3u);
  EXPECT_EQ(byID[0], (SnippetSummary{mineID, "My address", "addr", "1 Main St"}));
  EXPECT_EQ(byID[1].id, signID);
  EXPECT_EQ(byID[2].id, mineID);
  EXPECT_TRUE(d.snippets("", -3).empty());
}

}  // namespace
}  // namespace kelvo
