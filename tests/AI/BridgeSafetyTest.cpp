/*
 * Checks the rules that limit what a bridge request can send in, paste or learn. Snippet values
 * are filtered by shape, count, key length and content; paste text is shortened for an approval
 * prompt; a paste is allowed or refused by comparing two application numbers; and a window report
 * loses its details when a callback or the title says so. The functions are called directly with
 * plain values, so no server or desktop is needed. Lengths are counted in user-visible characters,
 * not bytes, which several cases are built to show.
 */
#include "AI/BridgeSafety.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

using BridgeSafety::Paste;
using BridgeSafety::Refuse;

// Written as literal numbers so that changing a limit has to be done in two places on purpose. The
// byte limits are 256 KiB for a request, 4 MiB for a reply and 1 MiB for an MCP line.
TEST(BridgeSafetyTest, LimitsAreFixed) {
  EXPECT_EQ(BridgeSafety::maxRequestBytes, 262'144u);
  EXPECT_EQ(BridgeSafety::maxReplyBytes, 4'194'304u);
  EXPECT_EQ(BridgeSafety::maxMCPLineBytes, 1'048'576u);
  EXPECT_EQ(BridgeSafety::maxBatch, 32u);
  EXPECT_EQ(BridgeSafety::maxConnections, 16);
  EXPECT_EQ(BridgeSafety::maxPendingApprovals, 3);
  EXPECT_EQ(BridgeSafety::maxSnippetValues, 40u);
  EXPECT_EQ(BridgeSafety::maxSnippetValueLength, 4'000u);
}

TEST(BridgeSafetyTest, SnippetValuesOfOtherShapesAreEmpty) {
  const JSONValue shapes[] = {"text", JSONValue::array({"a"}), nullptr, 3, JSONValue::object({})};
  // A null pointer means there was no value at all; the nullptr inside shapes is a JSON null. Both
  // give an empty map.
  EXPECT_TRUE(BridgeSafety::snippetValues(nullptr).empty());
  for (const auto& shape : shapes) {
    EXPECT_TRUE(BridgeSafety::snippetValues(&shape).empty()) << shape.jsonString();
  }
}

TEST(BridgeSafetyTest, SnippetValuesExamineTheFirstFortyKeys) {
  JSONValue::Object object;
  for (int i = 0; i < 50; ++i) {
    // Padded to two digits so that sorted order equals number order; without the zero, k10 would
    // come before k2 and the first forty would be a different set.
    std::string key = "k" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    object[key] = JSONValue("v" + std::to_string(i));
  }
  JSONValue values(object);
  auto cleaned = BridgeSafety::snippetValues(&values);
  ASSERT_EQ(cleaned.size(), 40u);
  EXPECT_EQ(cleaned.begin()->first, "k00");
  EXPECT_EQ(cleaned.rbegin()->first, "k39");

  // An over-long key among the first forty still counts: no 41st key takes its place.
  object["k05"] = JSONValue(nullptr);  // dropped, not converted
  object.erase("k06");
  // Three characters plus 62 make 65, one over the limit. The name still sorts between k05 and
  // k07, so it stays among the first forty.
  object["k06" + std::string(62, 'x')] = JSONValue("too long");  // 65 characters
  JSONValue withDropped(object);
  cleaned = BridgeSafety::snippetValues(&withDropped);
  // The keys examined end at k39. Two of those forty are dropped, k05 for its null value and the
  // long one for its length, which leaves 38.
  EXPECT_EQ(cleaned.size(), 38u);
  EXPECT_FALSE(cleaned.count("k05"));
  EXPECT_FALSE(cleaned.count("k40"));

  // A key of exactly 64 characters (here with multi-byte characters) is kept.
  std::string longest;
  // Each of these characters takes two bytes in UTF-8, so the key is 128 bytes long and a limit
  // counted in bytes would drop it.
  for (int i = 0; i < 64; ++i) longest += "\u00e9";
  JSONValue one = JSONValue::object({{longest, "v"}});
  EXPECT_EQ(BridgeSafety::snippetValues(&one).count(longest), 1u);
}

TEST(BridgeSafetyTest, SnippetValuesAreCleanedAndCut) {
  struct Case {
    std::string value;
    std::string cleaned;
  };
  // The explicit length 6 keeps the NUL and the c after it in the string. Cleaning turns CR LF
  // into one line feed and removes NUL, DEL and the C1 controls, but keeps tabs, no-break spaces
  // and U+2028.
  const Case cases[] = {
      {std::string("a\r\nb\0c", 6),
       "a\nb"
       "c"},
      {"tab\there\x7f\u0085\u009f!", "tab\there!"},
      {"\u00a0 keeps \u2028 and emoji \U0001F600", "\u00a0 keeps \u2028 and emoji \U0001F600"},
      {std::string(5000, 'x'), std::string(4000, 'x')},
      {[] {
         std::string flags;
         // A flag is two code points and eight bytes but one character. The cut must therefore
         // keep 4000 whole flags, not 4000 bytes or half of a pair.
         for (int i = 0; i < 4001; ++i) flags += "\U0001F1EB\U0001F1F7";  // one character each
         return flags;
       }(),
       [] {
         std::string flags;
         for (int i = 0; i < 4000; ++i) flags += "\U0001F1EB\U0001F1F7";
         return flags;
       }()},
  };
  for (const auto& c : cases) {
    JSONValue values = JSONValue::object({{"f", c.value}});
    auto cleaned = BridgeSafety::snippetValues(&values);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned["f"], c.cleaned);
  }
}

TEST(BridgeSafetyTest, PasteApprovalDetail) {
  struct Case {
    std::string text;
    int preview;
    std::string detail;
  };
  // The bracketed summary appears when the text was cut or holds a line break; a tab alone adds
  // none. CR LF is one character but counts as two breaks, hence 3 lines and 3 characters. U+2028
  // counts as a break yet is shown unchanged, and a negative preview acts like zero.
  const Case cases[] = {
      {"hello", 80, "hello"},
      {std::string(100, 'a'), 80, std::string(80, 'a') + "\u2026\n(1 line, 100 characters)"},
      {"a\nb", 80, "a\u23CEb\n(2 lines, 3 characters, includes line breaks)"},
      {"a\r\nb", 80, "a\u23CEb\n(3 lines, 3 characters, includes line breaks)"},
      {"a\rb\u2028c", 80, "a\u23CEb\u2028c\n(3 lines, 5 characters, includes line breaks)"},
      {"x\ty", 80, "x\u21E5y"},
      {"", 80, ""},
      {"", 0, ""},
      {"abc", 0, "\u2026\n(1 line, 3 characters)"},
      {"abc", -5, "\u2026\n(1 line, 3 characters)"},
      {"abc", 3, "abc"},
      {"e\u0301e\u0301", 1, "e\u0301\u2026\n(1 line, 2 characters)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BridgeSafety::pasteApprovalDetail(c.text, c.preview), c.detail)
        << c.text << " / " << c.preview;
  }
}

TEST(BridgeSafetyTest, PasteGoesAheadOnlyForTheSameFrontApp) {
  const Refuse refused{
      "Notes is no longer the front app, so nothing was pasted. Ask again from Notes."};
  EXPECT_EQ(BridgeSafety::pasteDecision(42, 42, "Notes"), BridgeSafety::PasteDecision(Paste{}));
  // Two missing numbers compare equal, yet they must be refused too: a paste needs both sides
  // known and the same.
  const std::pair<std::optional<int32_t>, std::optional<int32_t>> refusals[] = {
      {std::nullopt, 42}, {42, std::nullopt}, {std::nullopt, std::nullopt}, {42, 43}};
  for (const auto& [asked, front] : refusals) {
    EXPECT_EQ(BridgeSafety::pasteDecision(asked, front, "Notes"),
              BridgeSafety::PasteDecision(refused));
  }
}

TEST(BridgeSafetyTest, FrontmostReportWithholdsPrivateDetails) {
  const JSONValue::Object report = *JSONValue::object({
                                                          {"app", "Browser"},
                                                          {"bundle_id", "org.example.browser"},
                                                          {"window_title", "Docs"},
                                                          {"url", "https://example.org/a"},
                                                          {"document", "/tmp/a"},
                                                          {"note", "earlier"},
                                                      })
                                        .objectValue();
  // The application's name and bundle identifier stay. Title, URL and document go, and the note
  // replaces the earlier one.
  const JSONValue::Object withheld =
      *JSONValue::object({
                             {"app", "Browser"},
                             {"bundle_id", "org.example.browser"},
                             {"note", "Kelvo doesn't share this window's details."},
                         })
           .objectValue();
  auto allowAll = [](const std::optional<std::string>&) { return true; };
  auto allowNone = [](const std::optional<std::string>&) { return false; };

  EXPECT_EQ(BridgeSafety::filterFrontmost(report, allowAll), report);
  EXPECT_EQ(BridgeSafety::filterFrontmost(report, allowNone), withheld);

  auto privateReport = report;
  // The callback allows everything here, so it is the title alone that causes the details to be
  // withheld.
  privateReport["window_title"] = JSONValue("Docs \u2014 PRIVATE");
  EXPECT_EQ(BridgeSafety::filterFrontmost(privateReport, allowAll), withheld);

  // Without a bundle identifier the caller is asked with none.
  auto anonymous = report;
  anonymous.erase("bundle_id");
  int calls = 0;
  // Starts with a value, so the check for nullopt below can pass only if the callback really ran
  // and was given none.
  std::optional<std::string> askedWith = "unset";
  auto remember = [&](const std::optional<std::string>& id) {
    ++calls;
    askedWith = id;
    return false;
  };
  auto filtered = BridgeSafety::filterFrontmost(anonymous, remember);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(askedWith, std::nullopt);
  EXPECT_FALSE(filtered.count("window_title"));
  EXPECT_EQ(filtered["note"], JSONValue("Kelvo doesn't share this window's details."));

  // A title that is not a string is no title; the report is kept.
  auto oddTitle = report;
  oddTitle["window_title"] = JSONValue(3);
  EXPECT_EQ(BridgeSafety::filterFrontmost(oddTitle, allowAll), oddTitle);
}

}  // namespace
}  // namespace kelvo
