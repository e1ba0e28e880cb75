/*
 * Pins down how the values of the memory model behave: kinds and their strings, item fingerprints,
 * equality and hashing, reason labels, hits and the fallback title. The tests share no state;
 * those that need an item start from titled() and change fields on their own copy. Expected
 * strings and fingerprints are literals, so a changed label, raw value or hashing scheme shows up
 * here as a failure.
 */
#include "Memory/MemoryModel.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "Stores/ScreenshotStore.h"

namespace kelvo {
namespace {

MemoryItem titled(std::string title) {
  MemoryItem item;
  item.key = "screenshot:1";
  item.title = std::move(title);
  return item;
}

TEST(MemoryKind, RawValuesLabelsAndIconsRoundTrip) {
  struct Case {
    MemoryKind kind;
    const char* raw;
    const char* label;
    const char* icon;
  };
  const Case cases[] = {
      {MemoryKind::screenshot, "screenshot", "Screenshot", "photo"},
      {MemoryKind::clip, "clip", "Copied", "doc.on.clipboard"},
      {MemoryKind::answer, "answer", "Claude answer", "sparkles"},
      {MemoryKind::voiceNote, "voice", "Voice note", "waveform"},
  };
  // ASSERT ends the test on a size mismatch, before the loop can index past the end of
  // allMemoryKinds.
  ASSERT_EQ(allMemoryKinds.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allMemoryKinds[i], c.kind);
    EXPECT_EQ(toString(c.kind), c.raw);
    EXPECT_EQ(label(c.kind), c.label);
    EXPECT_EQ(icon(c.kind), c.icon);
    EXPECT_EQ(memoryKindFromString(c.raw), c.kind);
  }
  // These come close to real raw values and must still be refused: parsing is case-sensitive,
  // trims nothing and does not accept the enumerator's name, so "voice" is read while "voiceNote"
  // is not.
  for (const char* other : {"voiceNote", "Screenshot", "", "clip ", "answers"}) {
    EXPECT_EQ(memoryKindFromString(other), std::nullopt) << other;
  }
}

TEST(MemoryItem, FingerprintsOfKnownItems) {
  // Literal digests catch a change to the hashing itself, which comparing two fresh hashes would
  // miss. An empty app, project or path must hash like one that titled() left alone, so the last
  // expectation repeats the first digest.
  EXPECT_EQ(titled("abc").contentHash(), "8bc3679f44d3b358");
  EXPECT_EQ(titled("").contentHash(), "a773606ee9deb64a");
  MemoryItem emptyApp = titled("abc");
  emptyApp.app = "";
  emptyApp.project = "";
  emptyApp.path = "";
  EXPECT_EQ(emptyApp.contentHash(), "8bc3679f44d3b358");
}

TEST(MemoryItem, FingerprintCoversTheFiveTextsOnly) {
  MemoryItem base = titled("Invoice");
  base.body = "Total 42";
  base.app = "Mail";
  base.project = "acme";
  base.path = "/tmp/a.png";
  base.thumbPath = "/tmp/t.png";
  base.createdAt = 1000;
  const std::string hash = base.contentHash();

  // Applies one change to a fresh copy of base, so nothing carries over into the next expectation.
  auto same = [&](auto change) {
    MemoryItem item = base;
    change(item);
    return item.contentHash() == hash;
  };
  EXPECT_TRUE(same([](MemoryItem& i) { i.key = "clip:9"; }));
  EXPECT_TRUE(same([](MemoryItem& i) { i.kind = MemoryKind::clip; }));
  EXPECT_TRUE(same([](MemoryItem& i) { i.sourceID = 77; }));
  EXPECT_TRUE(same([](MemoryItem& i) { i.createdAt = 2000; }));
  EXPECT_TRUE(same([](MemoryItem& i) { i.thumbPath.reset(); }));
  EXPECT_FALSE(same([](MemoryItem& i) { i.title = "Invoices"; }));
  EXPECT_FALSE(same([](MemoryItem& i) { i.body = "Total 43"; }));
  EXPECT_FALSE(same([](MemoryItem& i) { i.app.reset(); }));
  EXPECT_FALSE(same([](MemoryItem& i) { i.project = "other"; }));
  EXPECT_FALSE(same([](MemoryItem& i) { i.path = "/tmp/b.png"; }));
  // Text moved from one field into the next is a different item.
  EXPECT_FALSE(same([](MemoryItem& i) {
    // Joined without a boundary, both versions would read "InvoiceTotal 42", so the hash has to
    // reflect where each field ends.
    i.title = "Invoic";
    i.body = "eTotal 42";
  }));
}

TEST(MemoryItem, EqualityAndHashCoverEveryField) {
  MemoryItem a = titled("x");
  MemoryItem b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<MemoryItem>{}(a), std::hash<MemoryItem>{}(b));
  // The fingerprint ignores thumbPath but equality must not, so the set below keeps a and b apart
  // and drops the second a.
  b.thumbPath = "/t";
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), "screenshot:1");
  std::unordered_set<MemoryItem> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
}

TEST(MemoryReason, Labels) {
  struct Case {
    MemoryReason reason;
    const char* label;
  };
  // A words label quotes at most the first three words, so "total" is left out, and an empty list
  // still yields the pair of quotes.
  const Case cases[] = {
      {MemoryReason::words({"invoice", "march", "vendor", "total"}),
       "\u201Cinvoice march vendor\u201D"},
      {MemoryReason::words({"rate"}), "\u201Crate\u201D"},
      {MemoryReason::words({}), "\u201C\u201D"},
      {MemoryReason::date("Tuesday"), "Tuesday"},
      {MemoryReason::meaning(), "Similar meaning"},
      {MemoryReason::project(), "This project"},
      {MemoryReason::recent(), "Recent"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reason.label(), c.label);
  EXPECT_NE(MemoryReason::date("Today"), MemoryReason::date("Yesterday"));
  // Unequal values may share a hash in principle; this holds the hash to mixing in the words and
  // not just the sort of reason.
  EXPECT_NE(std::hash<MemoryReason>{}(MemoryReason::words({"a"})),
            std::hash<MemoryReason>{}(MemoryReason::words({"b"})));
}

TEST(MemoryHit, IdIsTheItemKey) {
  MemoryHit hit{titled("x"), 0.5, "snip", {MemoryReason::recent()}};
  EXPECT_EQ(hit.id(), "screenshot:1");
  MemoryHit other = hit;
  other.score = 0.6;
  EXPECT_NE(hit, other);
}

TEST(MemoryTitle, TitleElseFileNameWithoutItsLastExtension) {
  struct Case {
    std::optional<std::string> title;
    std::string path;
    const char* expected;
  };
  // An empty title counts as absent. Just the last extension goes; a leading dot starts no
  // extension, a trailing slash is skipped, and a path without a name gives an empty title.
  const Case cases[] = {
      {"", "/tmp/Shot.2.png", "Shot.2"},
      {std::nullopt, "/tmp/Shot.2.png", "Shot.2"},
      {"Receipt", "/tmp/Shot.2.png", "Receipt"},
      {std::nullopt, "/Users/me/Invoice 7.png", "Invoice 7"},
      {std::nullopt, "/tmp/noext", "noext"},
      {std::nullopt, "/tmp/.hidden", ".hidden"},
      {std::nullopt, "/tmp/dir/", "dir"},
      {std::nullopt, "relative.jpg", "relative"},
      {std::nullopt, "/", ""},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    ScreenshotRecord record;
    record.title = c.title;
    record.path = c.path;
    EXPECT_EQ(memoryTitle(record), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace kelvo
