/*
 * Checks how repeated pastes of the same text become suggestions. Recording a text stores a clip
 * id and a paste time under the text's fingerprint and prunes old times; suggestions then count
 * the times still within the window. Times are passed in, so the window's edges can be tested
 * exactly. The JSON tests cover what is saved between runs and which documents are refused.
 */
#include "PasteHabits.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

constexpr double kNow = 1.75e9;
constexpr double kDay = 86400;

// Surrounding whitespace is trimmed before hashing, but case counts. The literal hashes matter
// because fingerprints are the keys in the JSON: with another hash, saved entries would no longer
// match their texts.
TEST(PasteHabits, FingerprintAndCandidates) {
  EXPECT_EQ(PasteHabits::fingerprint("abc"), "e71fa2190541574b");
  EXPECT_EQ(PasteHabits::fingerprint(" \n abc \r\n"), "e71fa2190541574b");
  EXPECT_NE(PasteHabits::fingerprint("ABC"), "e71fa2190541574b");
  EXPECT_EQ(PasteHabits::fingerprint(""), "cbf29ce484222325");

  // Leading zero digits are dropped: find a text whose hash starts with a zero nibble.
  std::string text;
  // About one hash in sixteen starts with a zero digit, so the search normally ends early. A
  // padded hash would run through all tries and fail below.
  for (int i = 0; i < 10000; ++i) {
    text = "t" + std::to_string(i);
    if (PasteHabits::fingerprint(text).size() < 16) break;
  }
  EXPECT_LT(PasteHabits::fingerprint(text).size(), 16u);
  EXPECT_NE(PasteHabits::fingerprint(text).front(), '0');

  // A candidate has 3 to 4000 characters after trimming, counted as a reader sees them and not in
  // bytes.
  struct Case {
    std::string text;
    bool candidate;
  } cases[] = {{"ab", false},
               {"  ab \n", false},
               {"abc", true},
               {std::string(4000, 'x'), true},
               {std::string(4001, 'x'), false},
               {"e\u0301e\u0301", false},  // two characters in four code points
               {"日本語", true}};
  for (const auto& c : cases)
    EXPECT_EQ(PasteHabits::isCandidate(c.text), c.candidate) << c.text.substr(0, 10);
}

TEST(PasteHabits, RecordPruneAndSuggest) {
  PasteHabits h;
  h.record("ab", 1, kNow);
  h.record(std::string(4001, 'x'), 1, kNow);
  // The time here is minus infinity, which is refused like the texts of unsuitable length.
  h.record("abc", 1, kNow - std::numeric_limits<double>::infinity());
  EXPECT_TRUE(h.entries.empty());

  for (int i = 0; i < 4; ++i)
    h.record(i % 2 ? "hello world" : "hello world \n", 10 + i, kNow - i * kDay);
  h.record("Hello world", 50, kNow);
  EXPECT_EQ(h.entries.size(), 2u);
  EXPECT_TRUE(h.suggestions(kNow, {}, {}, PasteHabits::threshold).empty());
  // The fifth paste reaches the count. Its time is the oldest, yet its clip id 20 is the one
  // suggested, because the last call to record sets the id.
  h.record("hello world", 20, kNow - 6 * kDay);
  const std::string fp = PasteHabits::fingerprint("hello world");
  EXPECT_EQ(h.entries.at(fp).times.size(), 5u);
  EXPECT_EQ(h.suggestions(kNow, {}, {}, 5),
            (std::vector<PasteHabits::Suggestion>{{fp, 20, 5}}));  // the latest clip's id
  EXPECT_TRUE(h.suggestions(kNow, {fp}, {}, 5).empty());
  EXPECT_TRUE(h.suggestions(kNow, {}, {fp}, 5).empty());

  // A paste far in the future is kept by prune but does not count.
  PasteHabits f;
  for (int i = 0; i < 4; ++i) f.record("future text", 1, kNow);
  // Times up to 60 seconds ahead count. At kNow this one is 61 ahead, leaving four; at kNow + 1 it
  // is the fifth.
  f.record("future text", 1, kNow + 61);
  f.prune(kNow);
  EXPECT_EQ(f.entries.begin()->second.times.size(), 5u);
  EXPECT_TRUE(f.suggestions(kNow, {}, {}, 5).empty());
  EXPECT_EQ(f.suggestions(kNow + 1, {}, {}, 5).size(), 1u);

  // Exactly seven days old still counts and is kept; a moment older is removed.
  PasteHabits w;
  w.record("old text", 1, kNow - PasteHabits::window);
  w.record("other text", 2, kNow);
  EXPECT_EQ(w.entries.size(), 2u);
  EXPECT_EQ(w.suggestions(kNow, {}, {}, 1).size(), 2u);
  w.record("other text", 2, kNow + 0.5);  // prunes every entry relative to the new paste
  EXPECT_EQ(w.entries.size(), 1u);
  EXPECT_EQ(w.entries.count(PasteHabits::fingerprint("other text")), 1u);
}

// The tie between a and b goes by fingerprint, not by clip id, and d falls below the minimum of 2.
TEST(PasteHabits, SuggestionsSortByCountThenFingerprint) {
  PasteHabits h;
  h.entries["b"] = {1, {kNow, kNow}};
  h.entries["a"] = {2, {kNow, kNow}};
  h.entries["c"] = {3, {kNow, kNow, kNow}};
  h.entries["d"] = {4, {kNow}};
  EXPECT_EQ(h.suggestions(kNow, {}, {}, 2),
            (std::vector<PasteHabits::Suggestion>{{"c", 3, 3}, {"a", 2, 2}, {"b", 1, 2}}));
}

TEST(PasteHabits, JsonRoundTripAndStrictKeys) {
  PasteHabits h;
  h.record("first text", 7, kNow - 10.25);
  h.record("first text", 9, kNow);
  h.record("second", -3, kNow - 2 * kDay);
  const std::string json = h.encoded();
  EXPECT_EQ(PasteHabits::decode(json), h);
  EXPECT_NE(json.find("\"clipID\":9"), std::string::npos);

  const auto fixed =
      PasteHabits::decode(R"({"entries":{"e71fa2190541574b":{"clipID":4,"times":[0,1.5]}}})");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->entries.at("e71fa2190541574b"),
            (PasteHabits::Entry{4, {978307200, 978307201.5}}));

  // One bad entry refuses the whole document. A clip id must be an integer that fits its type, so
  // 1.5, 1e30 and 2^64 - 1 all fail.
  const char* refused[] = {
      "",
      "[]",
      "{}",
      R"({"entries":[]})",
      R"({"entries":{"x":{"times":[]}}})",
      R"({"entries":{"x":{"clipID":1}}})",
      R"({"entries":{"x":{"clipID":"1","times":[]}}})",
      R"({"entries":{"x":{"clipID":1.5,"times":[]}}})",
      R"({"entries":{"x":{"clipID":1e30,"times":[]}}})",
      R"({"entries":{"x":{"clipID":18446744073709551615,"times":[]}}})",
      R"({"entries":{"x":{"clipID":1,"times":["2025-01-01"]}}})",
      R"({"entries":{"x":{"clipID":1,"times":[null]}}})",
      R"({"entries":{"x":3}})",
  };
  for (const char* doc : refused) EXPECT_EQ(PasteHabits::decode(doc), std::nullopt) << doc;
  EXPECT_EQ(PasteHabits::decode(R"({"entries":{}})"), PasteHabits{});
}

}  // namespace
}  // namespace kelvo
