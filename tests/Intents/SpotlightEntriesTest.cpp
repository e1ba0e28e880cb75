#include "Intents/SpotlightEntries.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Text.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::TimeZone;

// 2026-01-05 12:00 UTC.
constexpr double kJan5SpotlightEntries = 1767614400.0;

SpotlightPolicy policy(std::int64_t maxText = 1000, std::int64_t maxShots = 100,
                       std::int64_t maxClips = 100) {
  return SpotlightPolicy(true, true, false, maxText, maxShots, maxClips, nullptr, "en_US",
                         TimeZone::utc());
}

ScreenshotRecord shot(std::int64_t id, double createdAt = kJan5SpotlightEntries) {
  ScreenshotRecord r;
  r.id = id;
  r.path = "/shots/Screen Shot " + std::to_string(id) + ".png";
  r.createdAt = createdAt;
  r.title = "Shot " + std::to_string(id);
  r.ocrText = "text of shot";
  return r;
}

ClipRecord clip(std::int64_t id, std::string plain = "Hello",
                double lastUsed = kJan5SpotlightEntries) {
  ClipRecord r;
  r.id = id;
  r.kind = ClipKind::text;
  r.plain = std::move(plain);
  r.pinned = true;
  r.lastUsedAt = lastUsed;
  return r;
}

TEST(SpotlightKindTest, UniqueIDsAndParsing) {
  EXPECT_EQ(SpotlightKindInfo::uniqueID(SpotlightKind::screenshot, 42), "kelvo.shot.42");
  EXPECT_EQ(SpotlightKindInfo::uniqueID(SpotlightKind::clip, -3), "kelvo.clip.-3");
  EXPECT_EQ(SpotlightKindInfo::domain(SpotlightKind::screenshot), "app.kelvo.Kelvo.screenshots");
  EXPECT_EQ(SpotlightKindInfo::domain(SpotlightKind::clip), "app.kelvo.Kelvo.clips");
  EXPECT_EQ(spotlightKindFromString("clip"), SpotlightKind::clip);
  EXPECT_EQ(spotlightKindFromString("Clip"), std::nullopt);

  struct Case {
    const char* text;
    std::optional<SpotlightID> expected;
  };
  const Case cases[] = {
      {"kelvo.shot.42", SpotlightID{SpotlightKind::screenshot, 42}},
      {"kelvo.clip.-3", SpotlightID{SpotlightKind::clip, -3}},
      {"kelvo.shot.+7", SpotlightID{SpotlightKind::screenshot, 7}},
      {"kelvo.shot.9223372036854775807",
       SpotlightID{SpotlightKind::screenshot, std::numeric_limits<std::int64_t>::max()}},
      {"kelvo.clip.-9223372036854775808",
       SpotlightID{SpotlightKind::clip, std::numeric_limits<std::int64_t>::min()}},
      {"kelvo.shot.", std::nullopt},
      {"kelvo.shot.-", std::nullopt},
      {"kelvo.shot.+-4", std::nullopt},
      {"kelvo.shot.4x", std::nullopt},
      {"kelvo.shot. 4", std::nullopt},
      {"kelvo.shot.4 ", std::nullopt},
      {"kelvo.shot.99999999999999999999", std::nullopt},
      {"kelvo.shot.9223372036854775808", std::nullopt},
      {"kelvo.shot.0x1F", std::nullopt},
      {"Kelvo.shot.1", std::nullopt},
      {"kelvo.note.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SpotlightKindInfo::parse(c.text), c.expected) << c.text;
}

TEST(SpotlightEntryTest, FingerprintOfTheExample) {
  SpotlightEntry entry("kelvo.clip.7", SpotlightKind::clip, "Hello", "Pinned text", "Hello",
                       {"clip", "pinned", "clipboard", "Kelvo"}, 1700000000.9, std::nullopt);
  EXPECT_EQ(entry.fingerprint, "dc6ee34a4dc142039b9e108a");
  SpotlightEntry earlier = entry;
  earlier = SpotlightEntry("kelvo.clip.7", SpotlightKind::clip, "Hello", "Pinned text", "Hello",
                           {"clip", "pinned", "clipboard", "Kelvo"}, 1700000000.2, std::nullopt);
  EXPECT_EQ(earlier.fingerprint, entry.fingerprint);
  SpotlightEntry emptyThumb("kelvo.clip.7", SpotlightKind::clip, "Hello", "Pinned text", "Hello",
                            {"clip", "pinned", "clipboard", "Kelvo"}, 1700000000.9, "");
  EXPECT_EQ(emptyThumb.fingerprint, entry.fingerprint);
  SpotlightEntry otherKind("kelvo.clip.7", SpotlightKind::screenshot, "Hello", "Pinned text",
                           "Hello", {"clip", "pinned", "clipboard", "Kelvo"}, 1700000000.9,
                           std::nullopt);
  EXPECT_EQ(otherKind.fingerprint, entry.fingerprint);
  // Assigning a field afterwards leaves the stored fingerprint alone.
  entry.title = "Changed";
  EXPECT_EQ(entry.fingerprint, "dc6ee34a4dc142039b9e108a");
}

TEST(SpotlightEntryTest, DatesBeyondSixtyFourBitsArePinnedNeverUndefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto make = [](double date) {
    return SpotlightEntry("kelvo.shot.1", SpotlightKind::screenshot, "t", "s", "x", {}, date,
                          std::nullopt)
        .fingerprint;
  };
  EXPECT_EQ(make(nan), make(0.0));
  EXPECT_EQ(make(inf), make(1e300));
  EXPECT_EQ(make(-inf), make(-1e300));
  EXPECT_EQ(make(inf).size(), 24u);
}

// A random text of code points from several scripts, joiners, emoji and a NUL.
std::string randomText(std::mt19937& rng) {
  static const char32_t pool[] = {
      U'a',  U'Z',  U'0',      U' ', U',', U'\0', U'\n',     U'é',          U'\u0301',     U'ß',
      U'漢', U'字', U'\u200D', U'👩', U'💻', U'ไ',  U'\uFFFD', U'\U0001F1E9', U'\U0001F1EA', U'·'};
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::string out;
  for (int i = length(rng); i > 0; --i) text::appendUTF8(out, pool[pick(rng)]);
  return out;
}

// Our fingerprints agree with Python's hashlib over generated entries; one run of the oracle
// serves all of them.
TEST(SpotlightEntryTest, FingerprintsAgreeWithHashlib) {
  std::mt19937 rng(20260105);
  std::uniform_real_distribution<double> dates(-4.0e9, 4.0e9);
  std::uniform_int_distribution<int> coin(0, 3);
  std::ostringstream input;
  std::vector<std::string> ours;
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::string> keywords;
    for (int k = coin(rng); k > 0; --k) keywords.push_back(randomText(rng));
    double date = dates(rng);
    if (i % 7 == 0) date = std::trunc(date);
    if (i % 11 == 0) date = -0.5;
    std::optional<std::string> thumb;
    if (coin(rng) == 1) thumb = "";
    if (coin(rng) == 2) thumb = "/thumbs/" + randomText(rng) + ".jpg";
    SpotlightEntry entry(
        i % 2 ? "kelvo.shot." + std::to_string(i) : "kelvo.clip.-" + std::to_string(i),
        i % 2 ? SpotlightKind::screenshot : SpotlightKind::clip, randomText(rng), randomText(rng),
        randomText(rng), keywords, date, thumb);
    ours.push_back(entry.fingerprint);
    char number[64];
    auto written = std::to_chars(number, number + sizeof number, date);
    nlohmann::json line = {{"uniqueID", entry.uniqueID},
                           {"title", entry.title},
                           {"subtitle", entry.subtitle},
                           {"text", entry.text},
                           {"keywords", entry.keywords},
                           {"date", std::string(number, written.ptr)},
                           {"thumbPath", thumb ? nlohmann::json(*thumb) : nlohmann::json()}};
    input << line.dump() << '\n';
  }
  test::RunOptions options;
  options.input = input.str();
  test::RunResult result =
      test::run({"/usr/bin/python3",
                 std::string(KELVO_SOURCE_DIR) + "/tests/Intents/data/fingerprint_oracle.py"},
                options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(i, ours.size());
    EXPECT_EQ(ours[i], line) << "entry " << i;
    ++i;
  }
  EXPECT_EQ(i, ours.size());
}

TEST(SpotlightPolicyTest, EnabledKinds) {
  SpotlightPolicy p = policy();
  EXPECT_EQ(p.enabledKinds(),
            (std::set<SpotlightKind>{SpotlightKind::screenshot, SpotlightKind::clip}));
  p.clips = false;
  EXPECT_EQ(p.enabledKinds(), std::set<SpotlightKind>{SpotlightKind::screenshot});
  p.privacyMode = true;
  EXPECT_TRUE(p.enabledKinds().empty());
  EXPECT_FALSE(p.enabled(SpotlightKind::screenshot));
}

TEST(SpotlightMapperTest, ScreenshotEntry) {
  ScreenshotRecord r = shot(42);
  r.app = " Safari ";
  r.client = "Acme";
  r.bundleID = "com.example.browser";
  r.tags = {" ui ", "", "bug"};
  r.summary = "Plan";
  r.ocrText = "  Step 1\n";
  r.thumbPath = "/thumbs/42.jpg";
  auto e = SpotlightMapper::entry(r, policy());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->uniqueID, "kelvo.shot.42");
  EXPECT_EQ(e->kind, SpotlightKind::screenshot);
  EXPECT_EQ(e->title, "Shot 42");
  EXPECT_EQ(e->subtitle, "Safari \u00B7 Acme \u00B7 Jan 5, 2026");
  EXPECT_EQ(e->keywords,
            (std::vector<std::string>{"ui", "bug", "Acme", "Safari", "screenshot", "Kelvo"}));
  EXPECT_EQ(e->text, "Plan\nStep 1");
  EXPECT_EQ(e->date, kJan5SpotlightEntries);
  EXPECT_EQ(e->thumbPath, "/thumbs/42.jpg");
  EXPECT_EQ(e->fingerprint, SpotlightEntry(e->uniqueID, e->kind, e->title, e->subtitle, e->text,
                                           e->keywords, e->date, e->thumbPath)
                                .fingerprint);

  ScreenshotRecord bare = shot(1);
  bare.title = "  ";
  bare.path = "/x/Screen Shot.png";
  bare.ocrText = "";
  auto b = SpotlightMapper::entry(bare, policy());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title, "Screen Shot.png");
  EXPECT_EQ(b->subtitle, "Jan 5, 2026");
  EXPECT_EQ(b->text, "");
  EXPECT_EQ(b->keywords, (std::vector<std::string>{"screenshot", "Kelvo"}));

  EXPECT_EQ(SpotlightMapper::entry(r, policy(0))->text, "");
}

TEST(SpotlightMapperTest, ScreenshotsThatStayOut) {
  std::vector<std::optional<std::string>> asked;
  SpotlightPolicy p = policy();
  p.isExcluded = [&](SpotlightKind kind, const std::optional<std::string>& bundle) {
    EXPECT_EQ(kind, SpotlightKind::screenshot);
    asked.push_back(bundle);
    return bundle == std::optional<std::string>("com.example.vault");
  };
  ScreenshotRecord zero = shot(0);
  ScreenshotRecord sensitive = shot(2);
  sensitive.sensitive = true;
  ScreenshotRecord vault = shot(3);
  vault.bundleID = "com.example.vault";
  ScreenshotRecord nanDate = shot(4, std::nan(""));
  ScreenshotRecord farDate = shot(5, 1e19);
  ScreenshotRecord infDate = shot(6, -std::numeric_limits<double>::infinity());
  for (const ScreenshotRecord& r : {zero, sensitive, vault, nanDate, farDate, infDate}) {
    EXPECT_FALSE(SpotlightMapper::entry(r, p)) << r.id;
  }
  EXPECT_TRUE(SpotlightMapper::entry(shot(7), p));
  SpotlightPolicy off = policy();
  off.screenshots = false;
  EXPECT_FALSE(SpotlightMapper::entry(shot(7), off));
  SpotlightPolicy privacy = policy();
  privacy.privacyMode = true;
  EXPECT_FALSE(SpotlightMapper::entry(shot(7), privacy));
  EXPECT_FALSE(SpotlightMapper::entry(clip(7), privacy));
  const std::vector<ScreenshotRecord> shots = {shot(7)};
  const std::vector<ClipRecord> clips = {clip(8)};
  EXPECT_TRUE(SpotlightMapper::desired(shots, clips, privacy).empty());
}

TEST(SpotlightMapperTest, ClipEntry) {
  ClipRecord c = clip(7, "  Hello\n");
  c.sourceApp = "Safari";
  c.kind = ClipKind::link;
  c.thumbPath = "/t.png";
  auto e = SpotlightMapper::entry(c, policy());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->uniqueID, "kelvo.clip.7");
  EXPECT_EQ(e->title, "Hello");
  EXPECT_EQ(e->text, "Hello");
  EXPECT_EQ(e->subtitle, "Safari \u00B7 Pinned links");
  EXPECT_EQ(e->keywords, (std::vector<std::string>{"clip", "pinned", "clipboard", "Kelvo"}));
  EXPECT_EQ(e->date, kJan5SpotlightEntries);

  ClipRecord rich = clip(8, "Some rich text");
  rich.kind = ClipKind::rich;
  EXPECT_EQ(SpotlightMapper::entry(rich, policy())->subtitle, "Pinned rich text");

  ClipRecord longText = clip(9, std::string(200, 'w'));
  auto l = SpotlightMapper::entry(longText, policy());
  EXPECT_EQ(l->title, std::string(80, 'w'));
  EXPECT_EQ(SpotlightMapper::entry(longText, policy(0))->text, "");

  // The example entry of the fingerprint rule comes out of the mapper as it is.
  ClipRecord example = clip(7, "Hello", 1700000000.9);
  EXPECT_EQ(SpotlightMapper::entry(example, policy())->fingerprint, "dc6ee34a4dc142039b9e108a");
}

TEST(SpotlightMapperTest, ClipsThatStayOut) {
  ClipRecord file = clip(1, "/Users/me/file.txt");
  file.kind = ClipKind::file;
  ClipRecord unpinned = clip(2);
  unpinned.pinned = false;
  ClipRecord blank = clip(3, " \n\t ");
  const std::string apiKey = "sk-ant-api03-" + std::string(40, 'A') + "xyzXYZ0123456789";
  ClipRecord key = clip(4, "deploy with " + apiKey);
  // A key deep inside a text of 30,000 characters is still judged.
  ClipRecord longKey = clip(5, std::string(30000, 'x') + "\n" + apiKey + "\n");
  ClipRecord card = clip(6, std::string(25000, 'y') + " 4111 1111 1111 1111");
  ClipRecord zero = clip(0);
  ClipRecord nanDate = clip(8, "Hello", std::nan(""));
  SpotlightPolicy p = policy();
  for (const ClipRecord& c : {file, unpinned, blank, key, longKey, card, zero, nanDate}) {
    EXPECT_FALSE(SpotlightMapper::entry(c, p)) << c.id;
  }
  ClipRecord fine = clip(9, std::string(30000, 'x'));
  EXPECT_TRUE(SpotlightMapper::entry(fine, p));
  p.isExcluded = [](SpotlightKind kind, const std::optional<std::string>& bundle) {
    return kind == SpotlightKind::clip && !bundle;
  };
  EXPECT_FALSE(SpotlightMapper::entry(fine, p));
}

// No piece of the card number 4111 1111 1111 1111 in a field: its digits come in runs that
// hold "11" or "41" wherever a cut falls. The date label ("Jan 5, 2026") holds neither.
void expectNoCardDigits(const SpotlightEntry& e, std::size_t offset) {
  std::vector<std::string> fields = {e.title, e.subtitle, e.text};
  fields.insert(fields.end(), e.keywords.begin(), e.keywords.end());
  for (const std::string& field : fields) {
    EXPECT_EQ(field.find("11"), std::string::npos) << offset << ": " << field;
    EXPECT_EQ(field.find("41"), std::string::npos) << offset << ": " << field;
  }
  EXPECT_EQ(e.text.find_first_of("0123456789"), std::string::npos) << offset << ": " << e.text;
}

// A card number placed across the text limit at every offset leaves none of its digits in any
// field: the text is redacted before it is cut, and a cut inside a placeholder moves back.
TEST(SpotlightMapperTest, CardAcrossTheLimitNeverLeaksADigit) {
  const std::string cardNumber = "4111111111111111";
  const std::size_t limit = 40;
  for (std::size_t offset = 0; offset <= limit; ++offset) {
    ScreenshotRecord r = shot(1);
    r.title = "Invoice";
    r.ocrText = std::string(offset, 'a') + cardNumber + " end";
    auto e = SpotlightMapper::entry(r, policy(limit));
    ASSERT_TRUE(e);
    expectNoCardDigits(*e, offset);
    EXPECT_LE(text::graphemeCount(e->text), limit);
  }
  // Across a title's 80 characters: a screenshot's title is redacted whole; a clip holding the
  // number is kept out altogether.
  for (std::size_t offset = 60; offset <= 80; ++offset) {
    ScreenshotRecord r = shot(3);
    r.title = std::string(offset, 't') + cardNumber;
    auto e = SpotlightMapper::entry(r, policy());
    ASSERT_TRUE(e);
    expectNoCardDigits(*e, offset);
    EXPECT_FALSE(SpotlightMapper::entry(clip(4, std::string(offset, 'c') + cardNumber), policy()));
  }
  // A clip's title cut at 80 characters counts the redacted text: an address across the cut is
  // neither half shown nor cut inside its placeholder.
  for (std::size_t offset = 60; offset <= 85; ++offset) {
    ClipRecord c = clip(2, std::string(offset, 'b') + " someone@example.com tail");
    auto e = SpotlightMapper::entry(c, policy(limit));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title.find("someone"), std::string::npos) << e->title;
    EXPECT_EQ(e->title.find("[EM"), e->title.find("[EMAIL]")) << e->title;
    EXPECT_EQ(e->text.find("someone"), std::string::npos);
    EXPECT_LE(text::graphemeCount(e->title), 80u);
  }
}

TEST(SpotlightMapperTest, AppClientAndTagsAreRedacted) {
  ScreenshotRecord r = shot(1);
  r.tags = {"me@example.com", "plain"};
  r.client = "billing@example.com";
  r.app = "Notes";
  auto e = SpotlightMapper::entry(r, policy());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->keywords, (std::vector<std::string>{"[EMAIL]", "plain", "[EMAIL]", "Notes",
                                                   "screenshot", "Kelvo"}));
  EXPECT_EQ(e->subtitle, "Notes \u00B7 [EMAIL] \u00B7 Jan 5, 2026");
  ClipRecord c = clip(2, "Hi there");
  c.sourceApp = "ops@example.com";
  EXPECT_EQ(SpotlightMapper::entry(c, policy())->subtitle, "[EMAIL] \u00B7 Pinned text");
  // An address inside the limit becomes the placeholder; one after the cut is gone.
  ScreenshotRecord body = shot(3);
  body.ocrText = "write to me@example.com or to other@example.org";
  EXPECT_EQ(SpotlightMapper::entry(body, policy(25))->text, "write to [EMAIL] or to ");
}

TEST(SpotlightMapperTest, DesiredCapsAndOrder) {
  ScreenshotRecord newest = shot(3, kJan5SpotlightEntries + 300);
  newest.sensitive = true;
  const std::vector<ScreenshotRecord> shots = {shot(1, kJan5SpotlightEntries), newest,
                                               shot(2, kJan5SpotlightEntries + 200),
                                               shot(4, kJan5SpotlightEntries + 100)};
  const std::vector<ClipRecord> clips = {clip(11, "a", kJan5SpotlightEntries),
                                         clip(12, "b", kJan5SpotlightEntries + 50),
                                         clip(13, "c", std::nan(""))};
  auto entries = SpotlightMapper::desired(shots, clips, policy(100, 2, 5));
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.uniqueID);
  EXPECT_EQ(ids, (std::vector<std::string>{"kelvo.shot.2", "kelvo.shot.4", "kelvo.clip.12",
                                           "kelvo.clip.11"}));
  EXPECT_EQ(SpotlightMapper::desired(shots, clips, policy(100, 2, 0)).size(), 2u);
  EXPECT_EQ(SpotlightMapper::desired(shots, clips, policy(100, -1, -1)).size(), 0u);

  // Equal times keep the given order; duplicates are not merged.
  const std::vector<ScreenshotRecord> same = {shot(9, kJan5SpotlightEntries),
                                              shot(8, kJan5SpotlightEntries),
                                              shot(9, kJan5SpotlightEntries)};
  ids.clear();
  for (const auto& e : SpotlightMapper::desired(same, {}, policy())) ids.push_back(e.uniqueID);
  EXPECT_EQ(ids, (std::vector<std::string>{"kelvo.shot.9", "kelvo.shot.8", "kelvo.shot.9"}));
}

}  // namespace
}  // namespace kelvo
