/*
 * Checks how window arrangements are reduced to comparable signatures, and how a learner counts
 * them and proposes those that recur. A signature maps windows to grid cells relative to their
 * display and sorts them, so it can serve as a key in the learner's counts and sets. observe()
 * compares a signature with the last one, counts a change, moves it to the end of the order and
 * may return it as a proposal; noteAutomatic(), accepted() and dismiss() alter that state between
 * observations. The JSON tests carry the same state through encoding and decoding, which refuses
 * inconsistent documents.
 */
#include "Workspaces/ArrangementLearner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Entry = ArrangementSignature::Entry;
using geometry::Rect;

// Neither value can be rounded to an integer cell, so they show that such windows and displays are
// left out.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The top 25 points of the frame lie outside the visible part, so a window at y 25 is in row 0.
// With the default visible frame and a grid of 12, a step is 120 points across and 75 down.
DisplayInfo builtin(Rect visible = Rect(0, 25, 1440, 900)) {
  DisplayInfo display;
  display.isBuiltin = true;
  display.frame = Rect(0, 0, 1440, 925);
  display.visibleFrame = visible;
  return display;
}

// Key "1-2-3".
DisplayInfo external(Rect visible = Rect(1440, 0, 2400, 1200)) {
  // isBuiltin is left at its default, so the key comes from the three numbers.
  DisplayInfo display;
  display.vendor = 1;
  display.model = 2;
  display.serial = 3;
  display.frame = visible;
  display.visibleFrame = visible;
  return display;
}

// `displayKey` picks the display that the cells are measured against, whatever the position of the
// frame; nullopt makes a window that belongs to no display and so leaves no entry.
WindowSnapshot window(std::string bundleID, Rect frame,
                      std::optional<std::string> displayKey = "builtin") {
  WindowSnapshot w;
  w.bundleID = std::move(bundleID);
  w.frame = frame;
  w.displayKey = std::move(displayKey);
  return w;
}

// The grid is the number of steps across the visible frame in both directions, whatever the
// display's size.
ArrangementSignature signatureOf(const std::vector<WindowSnapshot>& windows,
                                 const std::vector<DisplayInfo>& displays, double grid = 12) {
  return ArrangementSignature(windows, displays, grid);
}

// A cell is x, y, width and height, each as a share of the visible frame times the grid, rounded.
// On the external display x is (2640 - 1440) / 2400 x 12 = 6. In the case with negative cells, y
// is (-65 - 25) / 900 x 12 = -1.2, which rounds to -1.
TEST(ArrangementSignature, Cells) {
  const std::vector<DisplayInfo> both{builtin(), external()};
  struct Case {
    const char* name;
    std::vector<WindowSnapshot> windows;
    std::vector<DisplayInfo> displays;
    double grid;
    // Listed in sorted order, as whole vectors are compared.
    std::vector<Entry> expected;
  };
  // A window that has to be left out does not make the signature fail: its entry is missing and
  // the others are kept. 10 comes before 9 because sort keys are compared as text, where '1'
  // precedes '9'; the columns themselves are 1200 / 120 = 10 and 1080 / 120 = 9.
  const Case cases[] = {
      {"left half of 1440 x 900",
       {window("a", Rect(0, 25, 720, 900))},
       both,
       12,
       {{"a", "builtin", {0, 0, 6, 12}}}},
      {"one point wide rounds to width 0",
       {window("a", Rect(0, 25, 1, 900))},
       both,
       12,
       {{"a", "builtin", {0, 0, 0, 12}}}},
      {"on the external display, relative to its visible frame",
       {window("a", Rect(2640, 600, 1200, 600), "1-2-3")},
       both,
       12,
       {{"a", "1-2-3", {6, 6, 6, 6}}}},
      // 60 points are half a grid step of 120 on a 1440-point frame with grid 12.
      {"halves away from zero, negative cells unclamped",
       {window("a", Rect(60, 25, 60, 900)), window("b", Rect(-60, -65, 60, 90))},
       both,
       12,
       {{"a", "builtin", {1, 0, 1, 12}}, {"b", "builtin", {-1, -1, 1, 1}}}},
      {"missing, unknown and empty-frame displays leave no entry",
       {window("a", Rect(0, 25, 720, 900), std::nullopt),
        window("b", Rect(0, 25, 720, 900), "9-9-9"), window("c", Rect(0, 25, 720, 900))},
       {builtin(Rect(0, 25, 0, 900))},
       12,
       {}},
      {"zero-height and NaN visible frames leave no entry",
       {window("a", Rect(0, 25, 720, 900)), window("b", Rect(0, 25, 720, 900), "1-2-3")},
       {builtin(Rect(0, 25, 1440, 0)), external(Rect(0, 0, nan, 100))},
       12,
       {}},
      {"the first display of a key wins",
       {window("a", Rect(0, 25, 720, 900))},
       {builtin(), builtin(Rect(0, 25, 2880, 900))},
       12,
       {{"a", "builtin", {0, 0, 6, 12}}}},
      {"a flipped window frame is read standardised",
       {window("a", Rect(720, 925, -720, -900))},
       both,
       12,
       {{"a", "builtin", {0, 0, 6, 12}}}},
      // Leaving these windows out keeps the conversion to integers defined; the rest stay.
      {"a cell that is not finite or beyond 64 bits leaves the window out",
       {window("inf", Rect(inf, 25, 720, 900)), window("nan", Rect(0, nan, 720, 900)),
        window("huge", Rect(0, 25, 1e300, 900)), window("ok", Rect(0, 25, 720, 900)),
        window("null", Rect::null())},
       both,
       12,
       {{"ok", "builtin", {0, 0, 6, 12}}}},
      {"a grid so large the cell overflows leaves the window out",
       {window("a", Rect(0, 25, 720, 900))},
       both,
       1e30,
       {}},
      // 2^62 steps: the width is 2^61 and fits, the height 2^62 fits too.
      {"a large grid that still fits is kept",
       {window("a", Rect(0, 25, 720, 900))},
       both,
       4611686018427387904.0,
       {{"a", "builtin", {0, 0, 2305843009213693952, 4611686018427387904}}}},
      {"sorted by sort key: 10 before 9, equal entries kept",
       {window("b", Rect(0, 25, 720, 900)), window("a", Rect(1080, 25, 120, 900)),
        window("a", Rect(1200, 25, 120, 900)), window("a", Rect(1080, 25, 120, 900))},
       both,
       12,
       {{"a", "builtin", {10, 0, 1, 12}},
        {"a", "builtin", {9, 0, 1, 12}},
        {"a", "builtin", {9, 0, 1, 12}},
        {"b", "builtin", {0, 0, 6, 12}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArrangementSignature(c.windows, c.displays, c.grid).entries, c.expected) << c.name;
  }
}

TEST(ArrangementSignature, SortKeyAndAppCount) {
  const Entry entry{"com.example.browser", "builtin", {0, 0, 6, 12}};
  // The parts are joined with '|' and the cell numbers with ','. Entries are ordered by this text,
  // so a change to the separators changes the order as well.
  EXPECT_EQ(entry.sortKey(), "com.example.browser|builtin|0,0,6,12");
  EXPECT_EQ((Entry{"a", "1-2-x", {-1, 2, -3, 4}}.sortKey()), "a|1-2-x|-1,2,-3,4");
  // By code point: "é" (U+00E9) after "z", and '|' (U+007C) after '.'.
  EXPECT_LT((Entry{"z", "k", {}}), (Entry{"\u00e9", "k", {}}));
  EXPECT_LT((Entry{"a.b", "k", {}}), (Entry{"a", "k", {}}));

  EXPECT_TRUE(ArrangementSignature().isEmpty());
  EXPECT_EQ(ArrangementSignature().appCount(), 0u);
  // Three entries but two bundle IDs: appCount() counts distinct apps, not windows. The learner's
  // minimum number of apps refers to this figure.
  const ArrangementSignature two({{"a", "builtin", {0, 0, 6, 12}},
                                  {"a", "builtin", {6, 0, 6, 12}},
                                  {"b", "1-2-3", {0, 0, 12, 12}}});
  EXPECT_FALSE(two.isEmpty());
  EXPECT_EQ(two.appCount(), 2u);
}

// Windows can be listed in another order without the arrangement changing, so equality and hash
// must rest on the sorted entries. The list holds two identical windows of "b", so duplicates are
// covered as well.
TEST(ArrangementSignature, WindowOrderPlaysNoPart) {
  const std::vector<DisplayInfo> displays{builtin(), external()};
  const std::vector<WindowSnapshot> windows{
      window("b", Rect(0, 25, 720, 900)), window("a", Rect(720, 25, 720, 900)),
      window("a", Rect(1440, 0, 2400, 1200), "1-2-3"), window("b", Rect(0, 25, 720, 900))};
  const std::vector<WindowSnapshot> reversed(windows.rbegin(), windows.rend());
  const std::vector<WindowSnapshot> rotated{windows[2], windows[3], windows[0], windows[1]};
  const ArrangementSignature forward = signatureOf(windows, displays);
  ASSERT_EQ(forward.entries.size(), 4u);
  for (const auto& other : {reversed, rotated}) {
    const ArrangementSignature again = signatureOf(other, displays);
    EXPECT_EQ(again, forward);
    EXPECT_EQ(std::hash<ArrangementSignature>{}(again), std::hash<ArrangementSignature>{}(forward));
  }
  // A signature that ignored its windows would pass the loop above, so this pair, which differs in
  // app and cell, has to come out unequal.
  EXPECT_NE(signatureOf({windows[0]}, displays), signatureOf({windows[1]}, displays));

  // A '|' inside names can give two different entries one sort key ("x|y|k|0,0,1,1"); they
  // still come out in one order, whichever came first.
  const Entry first{"x|y", "k", {0, 0, 1, 1}};
  const Entry second{"x", "y|k", {0, 0, 1, 1}};
  // The tie-break is exercised only if the two sort keys do collide, so that is asserted first.
  ASSERT_EQ(first.sortKey(), second.sortKey());
  const ArrangementSignature ab({first, second});
  const ArrangementSignature ba({second, first});
  // If the sort key alone decided, the two entries could keep their input order, and the
  // signatures would then differ.
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(std::hash<ArrangementSignature>{}(ab), std::hash<ArrangementSignature>{}(ba));
}

// Two apps side by side on the display named by `tag`; "solo" is one app's two windows.
ArrangementSignature sig(const std::string& tag) {
  // "solo" has two entries but an app count of 1, which keeps it below a minimum of 2. The other
  // tags give the same two cells and differ only in the display key, so distinct tags are distinct
  // signatures.
  if (tag == "solo") {
    return ArrangementSignature(
        {{"one", "builtin", {0, 0, 6, 12}}, {"one", "builtin", {6, 0, 6, 12}}});
  }
  return ArrangementSignature({{"left", tag, {0, 0, 6, 12}}, {"right", tag, {6, 0, 6, 12}}});
}

// A tag with no count is left out of the result instead of being set to 0, so the expected maps
// list just the counted ones. Signatures outside `tags` go unseen here.
std::map<std::string, std::int64_t> countsByTag(const ArrangementLearner& learner,
                                                const std::vector<std::string>& tags) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& tag : tags) {
    auto found = learner.counts().find(sig(tag));
    if (found != learner.counts().end()) counts[tag] = found->second;
  }
  return counts;
}

// Walks the learner through short sequences, checking the proposals on the way and the state at
// the end. An observation equal to last() is not counted, so an unchanged arrangement does not add
// up; going away and coming back does.
TEST(ArrangementLearner, Observing) {
  // observeKnown makes the same call as observe but puts the signature into the set of known ones.
  enum class Op { observe, observeKnown, noteAutomatic, accepted, dismiss };
  struct Step {
    Op op;
    std::string tag;
    // For observe: whether it proposes the signature.
    bool proposes = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, std::int64_t> counts;
    // Least recently counted first, so the front is the next to be dropped when the table is full.
    std::vector<std::string> order;
    // Also set by signatures that are not counted, such as "solo" with the default minimum.
    std::optional<std::string> last;
    // The count from which observe() returns the signature.
    std::int64_t threshold = 2;
    std::int64_t minimumApps = 2;
  };
  using enum Op;
  // For A, B, A with threshold 2: A is counted 1, B is counted 1 and becomes last, then A differs
  // from last, reaches 2, is returned and moves behind B in the order. Dismissal clears a count:
  // in that case A is observed four times but ends at 3, because the first time was before the
  // dismissal. Acceptance clears the count as well.
  const Case cases[] = {
      {"one app never counts but becomes last",
       {{observe, "solo"}, {observe, "A"}, {observe, "solo"}},
       {{"A", 1}},
       {"A"},
       "solo"},
      {"one app counts with minimumApps 1",
       {{observe, "solo"}},
       {{"solo", 1}},
       {"solo"},
       "solo",
       2,
       1},
      {"A, A, A counts once",
       {{observe, "A"}, {observe, "A"}, {observe, "A"}},
       {{"A", 1}},
       {"A"},
       "A"},
      {"A, B, A proposes A at the second A",
       {{observe, "A"}, {observe, "B"}, {observe, "A", true}},
       {{"A", 2}, {"B", 1}},
       {"B", "A"},
       "A"},
      {"proposed again at each later separate observation",
       {{observe, "A"},
        {observe, "B"},
        {observe, "A", true},
        {observe, "B", true},
        {observe, "A", true}},
       {{"A", 3}, {"B", 2}},
       {"B", "A"},
       "A"},
      {"threshold 1 proposes at once", {{observe, "A", true}}, {{"A", 1}}, {"A"}, "A", 1},
      {"threshold 3",
       {{observe, "A"}, {observe, "B"}, {observe, "A"}, {observe, "B"}, {observe, "A", true}},
       {{"A", 3}, {"B", 2}},
       {"B", "A"},
       "A",
       3},
      {"after noteAutomatic(A), A does not count; B then A does",
       {{noteAutomatic, "A"}, {observe, "A"}, {observe, "B"}, {observe, "A"}},
       {{"A", 1}, {"B", 1}},
       {"B", "A"},
       "A"},
      {"noteAutomatic changes nothing but last",
       {{observe, "A"}, {observe, "B"}, {noteAutomatic, "C"}, {observe, "A", true}},
       {{"A", 2}, {"B", 1}},
       {"B", "A"},
       "A"},
      {"a known signature is counted but not proposed",
       {{observe, "A"}, {observe, "B"}, {observeKnown, "A"}},
       {{"A", 2}, {"B", 1}},
       {"B", "A"},
       "A"},
      {"accepted stops counting; last stays",
       {{observe, "A"}, {observe, "B"}, {observe, "A", true}, {accepted, "A"}},
       {{"B", 1}},
       {"B"},
       "A"},
      {"accepted starts over from zero",
       {{observe, "A"},
        {observe, "B"},
        {observe, "A", true},
        {accepted, "A"},
        {observe, "B", true},
        {observe, "A"}},
       {{"A", 1}, {"B", 2}},
       {"B", "A"},
       "A"},
      {"dismissed is counted again but never proposed",
       {{observe, "A"},
        {observe, "B"},
        {dismiss, "A"},
        {observe, "A"},
        {observe, "B", true},
        {observe, "A"},
        {observe, "B", true},
        {observe, "A"}},
       {{"A", 3}, {"B", 3}},
       {"B", "A"},
       "A"},
      {"dismissing an unknown signature keeps the rest",
       {{observe, "A"}, {dismiss, "C"}},
       {{"A", 1}},
       {"A"},
       "A"},
  };
  for (const auto& c : cases) {
    // A fresh learner for each case keeps counts, order and last from carrying over.
    ArrangementLearner learner(c.threshold, c.minimumApps);
    std::size_t index = 0;
    for (const Step& step : c.steps) {
      ++index;
      const ArrangementSignature s = sig(step.tag);
      switch (step.op) {
        case observe:
        case observeKnown: {
          // Known signatures come from the caller with the call. Membership suppresses the return
          // value but not the count.
          ArrangementLearner::SignatureSet known;
          if (step.op == observeKnown) known.insert(s);
          auto proposed = learner.observe(s, known);
          // The return is the signature itself or nothing, so one comparison checks both whether
          // and what is proposed. Steps are numbered from 1 in the message.
          EXPECT_EQ(proposed, step.proposes ? std::optional(s) : std::nullopt)
              << c.name << " step " << index;
          break;
        }
        case noteAutomatic:
          learner.noteAutomatic(s);
          break;
        case accepted:
          // Accepting drops the signature from the counts but must not mark it as declined, which
          // would bar it from later proposals.
          learner.accepted(s);
          EXPECT_FALSE(learner.dismissed().contains(s)) << c.name;
          break;
        case dismiss:
          learner.dismiss(s);
          EXPECT_TRUE(learner.dismissed().contains(s)) << c.name;
          break;
      }
    }
    EXPECT_EQ(countsByTag(learner, {"A", "B", "C", "solo"}), c.counts) << c.name;
    // Catches a counted signature that has none of the tags looked up above.
    EXPECT_EQ(learner.counts().size(), c.counts.size()) << c.name;
    std::vector<ArrangementSignature> order;
    for (const auto& tag : c.order) order.push_back(sig(tag));
    EXPECT_EQ(learner.order(), order) << c.name;
    EXPECT_EQ(learner.last(), c.last ? std::optional(sig(*c.last)) : std::nullopt) << c.name;
  }
}

// The learner tracks at most 40 signatures. counts() and order() must drop the same one together,
// since the decoder refuses a document where they disagree.
TEST(ArrangementLearner, TracksForty) {
  // The second observation of S1 reaches the default threshold, while the single app of "solo"
  // falls short of the default minimum.
  ArrangementLearner learner;
  const ArrangementLearner::SignatureSet none;
  // S1 to S40 fill the table exactly, with a count of 1 each and S1 at the front.
  for (int i = 1; i <= 40; ++i) learner.observe(sig("S" + std::to_string(i)), none);
  ASSERT_EQ(learner.order().size(), 40u);
  ASSERT_EQ(learner.counts().size(), 40u);
  // Counted again, S1 moves to the end and is not the next to go.
  EXPECT_EQ(learner.observe(sig("S1"), none), sig("S1"));
  EXPECT_EQ(learner.order().back(), sig("S1"));
  EXPECT_EQ(learner.order().front(), sig("S2"));

  // The 41st distinct signature drops the least recently counted one, S2, from both.
  learner.observe(sig("S41"), none);
  // One signature came in and one went out, so both sizes are back at the limit.
  EXPECT_EQ(learner.order().size(), 40u);
  EXPECT_EQ(learner.counts().size(), 40u);
  EXPECT_FALSE(learner.counts().contains(sig("S2")));
  EXPECT_EQ(std::count(learner.order().begin(), learner.order().end(), sig("S2")), 0);
  // S1 was first in but is still here with both its counts: the time of the latest count decides
  // what goes, not the first sight.
  EXPECT_EQ(learner.counts().at(sig("S1")), 2);
  EXPECT_EQ(learner.order().front(), sig("S3"));
  EXPECT_EQ(learner.order().back(), sig("S41"));

  // S2 comes back from zero.
  learner.observe(sig("S2"), none);
  EXPECT_EQ(learner.counts().at(sig("S2")), 1);
  // S2 is new again on its return, so it takes a place and pushes out S3, which was at the front.
  EXPECT_FALSE(learner.counts().contains(sig("S3")));

  // An uncounted signature (one app) does not push anything out.
  learner.observe(sig("solo"), none);
  // S4 came to the front when S3 went, and it stays there.
  EXPECT_EQ(learner.order().front(), sig("S4"));
}

// Compares the state part by part so that a failure shows which one differs. order() is compared
// as a sequence, dismissed() as a set, where the order of elements plays no part.
void expectSameLearner(const ArrangementLearner& a, const ArrangementLearner& b, const char* name) {
  EXPECT_EQ(a.threshold, b.threshold) << name;
  EXPECT_EQ(a.minimumApps, b.minimumApps) << name;
  EXPECT_EQ(a.counts(), b.counts()) << name;
  EXPECT_EQ(a.last(), b.last()) << name;
  EXPECT_EQ(a.dismissed(), b.dismissed()) << name;
  EXPECT_EQ(a.order(), b.order()) << name;
}

// A learner with every field filled: A and B counted, C dismissed, B last.
ArrangementLearner filledLearner() {
  // The threshold of 3 is above the counts reached here. They end as 1 for the tag with special
  // characters, 2 for A and 1 for B, in that order: C loses its count on dismissal, and the second
  // A moves behind the special tag.
  ArrangementLearner learner(3, 2);
  const ArrangementLearner::SignatureSet none;
  learner.observe(sig("A"), none);
  learner.observe(sig("C"), none);
  learner.dismiss(sig("C"));
  // The accented letter, the quote and the backslash make the encoder deal with text beyond plain
  // ASCII and with characters that JSON has to escape.
  learner.observe(sig("A\u00e9\"\\"), none);
  learner.observe(sig("A"), none);
  learner.observe(sig("B"), none);
  return learner;
}

// A separate JSON reader checks the form itself. A round trip could not do that, since encoder and
// decoder might agree on the same mistake.
TEST(ArrangementLearner, JsonReadByPython) {
  const ArrangementLearner filled = filledLearner();
  ASSERT_TRUE(filled.last().has_value());
  const ArrangementLearner empty(2, 2);
  ASSERT_FALSE(empty.last().has_value());
  // Python keeps object members in document order, so list(full) checks that order too. `counts`
  // is a flat array of signature and count in turn, as a signature is an object and cannot be a
  // JSON member name; three signatures give 6 elements. Its signatures follow the same sequence as
  // `order`. With no last signature the `last` member is left out, not written as null.
  const std::string script =
      "import json,sys\n"
      "full=json.loads(sys.argv[1]); bare=json.loads(sys.argv[2])\n"
      "assert list(full)==['threshold','minimumApps','counts','last','dismissed','order'], "
      "list(full)\n"
      "assert list(bare)==['threshold','minimumApps','counts','dismissed','order'], list(bare)\n"
      "assert full['threshold']==3 and full['minimumApps']==2\n"
      "c=full['counts']\n"
      "assert len(c)==6 and all(isinstance(x,dict) for x in c[0::2]), c\n"
      "assert all(type(x) is int for x in c[1::2]), c\n"
      "counts={json.dumps(s,sort_keys=True):n for s,n in zip(c[0::2],c[1::2])}\n"
      "assert sorted(counts.values())==[1,1,2], counts\n"
      "assert [json.dumps(s,sort_keys=True) for s in full['order']]==list(counts)\n"
      "assert full['last']==full['order'][-1]\n"
      "e=full['last']['entries']\n"
      "assert list(full['last'])==['entries'] and len(e)==2\n"
      "assert e[0]=={'bundleID':'left','displayKey':'B','cell':[0,0,6,12]}, e[0]\n"
      "assert "
      "full['dismissed']==[{'entries':[{'bundleID':'left','displayKey':'C','cell':[0,0,6,12]},"
      "{'bundleID':'right','displayKey':'C','cell':[6,0,6,12]}]}], full['dismissed']\n"
      "assert any(s['entries'][0]['displayKey']=='A\\u00e9\"\\\\' for s in full['order'])\n"
      "assert bare['counts']==[] and bare['dismissed']==[] and bare['order']==[]\n"
      "print('ok')\n";
  // With -c, the arguments after the script become sys.argv[1] and sys.argv[2]. Passing the
  // documents this way avoids quoting them inside the script.
  auto result = test::run({"python3", "-c", script, encode(filled), encode(empty)});
  // "ok" is printed after the final assert, so a failed one leaves the output empty and its
  // message in err.
  EXPECT_EQ(result.out, "ok\n") << result.err;
}

// Checked both ways: the decoded learner equals the one encoded, and encoding it again gives the
// same text.
TEST(ArrangementLearner, JsonRoundTrips) {
  const ArrangementLearner filled = filledLearner();
  // Nothing is observed, so last() is empty and its member is absent from the text.
  ArrangementLearner noLast(1, 5);
  const ArrangementLearner::SignatureSet none;
  ArrangementLearner full;
  // Forty is the limit itself, which the decoder must still accept.
  for (int i = 0; i < 40; ++i) full.observe(sig("S" + std::to_string(i)), none);
  // Enough declined signatures that a set read back may hash them into another order.
  ArrangementLearner declined;
  // Dismissing needs no earlier observation, so this learner has declined signatures but no counts
  // and no order.
  for (int i = 0; i < 30; ++i) declined.dismiss(sig("D" + std::to_string(i)));
  struct Case {
    const char* name;
    ArrangementLearner learner;
  };
  const Case cases[] = {{"filled", filled},
                        {"no last", noLast},
                        {"forty tracked", full},
                        {"many dismissed", declined}};
  for (const auto& c : cases) {
    const std::string text = encode(c.learner);
    auto decoded = decodeArrangementLearner(text);
    ASSERT_TRUE(decoded) << c.name << ": " << text;
    expectSameLearner(*decoded, c.learner, c.name);
    // Equal sets can iterate in different orders, so equal text requires the encoder to write
    // dismissed signatures in an order that does not depend on hashing.
    EXPECT_EQ(encode(*decoded), text) << c.name;
  }
}

// A learner document with `counts`, `order` and the rest given as JSON texts; an empty text
// leaves the key out.
std::string document(std::string counts, std::string order, std::string last = "",
                     std::string threshold = "2", std::string minimumApps = "2",
                     std::string dismissed = "[]") {
  // `out` holds just the brace until the first member is put, so a size above 1 tells that a comma
  // is due. Two empty arrays give
  // {"threshold":2,"minimumApps":2,"counts":[],"dismissed":[],"order":[]}.
  std::string out = "{";
  auto put = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + value;
  };
  put("threshold", threshold);
  put("minimumApps", minimumApps);
  put("counts", counts);
  put("last", last);
  put("dismissed", dismissed);
  put("order", order);
  return out + "}";
}

// With the default cell this is the text form of sig(tag), so decoded learners can be compared
// with sig(). `cell` replaces the cell of the left entry alone, which puts a bad cell beside a
// good entry. The tag is inserted as it is, so it must not contain characters that JSON escapes.
std::string sigJson(const std::string& tag, const std::string& cell = "[0,0,6,12]") {
  return R"({"entries":[{"bundleID":"left","displayKey":")" + tag + R"(","cell":)" + cell +
         R"(},{"bundleID":"right","displayKey":")" + tag + R"(","cell":[6,0,6,12]}]})";
}

// A document is either accepted or gives no learner at all; a bad part is not skipped or replaced
// by a default.
TEST(ArrangementLearner, JsonDecoding) {
  const std::string a = sigJson("A");
  const std::string b = sigJson("B");
  std::string fortyOne;
  std::string fortyOneCounts;
  // The same 41 signatures go into both lists, each with a count of 1, so the two agree and the
  // length is what gets the document refused.
  for (int i = 0; i < 41; ++i) {
    const std::string s = sigJson("S" + std::to_string(i));
    fortyOne += (i ? "," : "") + s;
    fortyOneCounts += (i ? "," : "") + s + ",1";
  }
  // Entries out of order; the decoded signature puts them in order.
  const std::string swapped =
      R"({"entries":[{"bundleID":"right","displayKey":"A","cell":[6,0,6,12]},)"
      R"({"bundleID":"left","displayKey":"A","cell":[0,0,6,12]}]})";
  struct Case {
    const char* name;
    std::string json;
    bool decodes;
  };
  // The checks after the loop use cases[0], cases[1] and cases[3] by index, so new cases belong at
  // the end. substr(1) drops the opening brace so that an unknown member can be put in front.
  // 9223372036854775808 is one above the largest signed 64-bit value.
  const Case cases[] = {
      {"complete", document("[" + a + ",2," + b + ",1]", "[" + a + "," + b + "]", b), true},
      {"last null reads as none", document("[]", "[]", "null"), true},
      {"unknown keys ignored", R"({"x":1,)" + document("[]", "[]").substr(1), true},
      {"entries put in order", document("[" + swapped + ",1]", "[" + a + "]"), true},
      {"2.0 reads as an integer", document("[" + a + ",2.0]", "[" + a + "]", "", "2.0"), true},
      {"without counts", document("", "[]"), false},
      {"without order", document("[]", ""), false},
      {"without threshold", document("[]", "[]", "", ""), false},
      {"without minimumApps", document("[]", "[]", "", "2", ""), false},
      {"without dismissed", document("[]", "[]", "", "2", "2", ""), false},
      {"counts null", document("null", "[]"), false},
      {"counts an object", document("{}", "[]"), false},
      {"counts of odd length", document("[" + a + "]", "[" + a + "]"), false},
      {"count not a number", document("[" + a + ",\"2\"]", "[" + a + "]"), false},
      {"count a fraction", document("[" + a + ",1.5]", "[" + a + "]"), false},
      {"count beyond 64 bits", document("[" + a + ",9223372036854775808]", "[" + a + "]"), false},
      {"threshold text", document("[]", "[]", "", "\"2\""), false},
      {"last wrong type", document("[]", "[]", "[]"), false},
      {"dismissed holding a non-signature", document("[]", "[]", "", "2", "2", "[1]"), false},
      {"cell of three",
       document("[" + sigJson("A", "[0,0,6]") + ",1]", "[" + sigJson("A", "[0,0,6]") + "]"), false},
      {"cell with a fraction",
       document("[" + sigJson("A", "[0,0.5,6,12]") + ",1]",
                "[" + sigJson("A", "[0,0.5,6,12]") + "]"),
       false},
      {"entry without displayKey",
       document(R"([{"entries":[{"bundleID":"x","cell":[0,0,1,1]}]},1])",
                R"([{"entries":[{"bundleID":"x","cell":[0,0,1,1]}]}])"),
       false},
      {"signature without entries", document(R"([{},1])", "[{}]"), false},
      // States the operations cannot reach, refused so that the learner stays bounded.
      {"a signature counted twice", document("[" + a + ",1," + a + ",2]", "[" + a + "]"), false},
      {"a signature ordered twice", document("[" + a + ",1]", "[" + a + "," + a + "]"), false},
      {"counted but not ordered", document("[" + a + ",1," + b + ",1]", "[" + a + "]"), false},
      {"ordered but not counted", document("[" + a + ",1]", "[" + a + "," + b + "]"), false},
      {"41 ordered", document("[" + fortyOneCounts + "]", "[" + fortyOne + "]"), false},
      {"not an object", "[]", false},
      {"truncated", document("[]", "[]").substr(0, 20), false},
  };
  // The JSON text is printed beside the name, since the documents are pieced together and hard to
  // read off the table.
  for (const auto& c : cases) {
    EXPECT_EQ(decodeArrangementLearner(c.json).has_value(), c.decodes) << c.name << ": " << c.json;
  }

  // Acceptance alone does not show that the values were read, so count, last and order are looked
  // at here.
  auto complete = decodeArrangementLearner(cases[0].json);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->counts().at(sig("A")), 2);
  EXPECT_EQ(complete->last(), sig("B"));
  EXPECT_EQ(complete->order(), (std::vector{sig("A"), sig("B")}));
  auto swappedLearner = decodeArrangementLearner(cases[3].json);
  ASSERT_TRUE(swappedLearner);
  // The document counts the swapped spelling but orders the sorted one. They match only because
  // entries are sorted on decoding, before the two lists are compared.
  EXPECT_EQ(swappedLearner->order(), std::vector{sig("A")});
  EXPECT_EQ(decodeArrangementLearner(cases[1].json)->last(), std::nullopt);
}

// A stored count at the top of the range stays there instead of overflowing.
TEST(ArrangementLearner, CountStopsAtTheTop) {
  // The count in the document is the largest signed 64-bit value, so adding one would be signed
  // overflow, which C++ leaves undefined.
  const std::string a = sigJson("A");
  auto learner =
      decodeArrangementLearner(document("[" + a + ",9223372036854775807]", "[" + a + "]"));
  ASSERT_TRUE(learner);
  const ArrangementLearner::SignatureSet none;
  learner->observe(sig("B"), none);
  // A differs from the last signature, B, so it goes through counting, and a count held at the top
  // is still above the threshold of 2, so A is proposed as usual.
  EXPECT_EQ(learner->observe(sig("A"), none), sig("A"));
  EXPECT_EQ(learner->counts().at(sig("A")), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace kelvo
