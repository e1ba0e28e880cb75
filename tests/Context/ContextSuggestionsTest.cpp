/*
 * Checks when a suggestion may act, ask or stay silent, and which one is on show. The policy keeps
 * counts for each kind: record changes them, and decide weighs a confidence against them and two
 * thresholds. The queue shows one item at a time, lets a few wait, and remembers when an id was
 * shown so that it doesn't return too soon. The queue gets the time as an argument, so the tests
 * never have to wait.
 */
#include "Context/ContextSuggestions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

using Policy = SuggestionPolicy;
using Feedback = Policy::Feedback;

const Policy::Decision act = Policy::Act{};
const Policy::Decision ask = Policy::Ask{};
const Policy::Decision low = Policy::Skip{Policy::Reason::lowConfidence};
const Policy::Decision stop = Policy::Skip{Policy::Reason::stopped};

// Each dismissal multiplies the confidence by 0.8. From 1.0, one leaves 0.8, under the 0.85 needed
// to act; three leave 0.512, still enough to ask; four leave 0.4096, under 0.5. A stop comes
// before confidence, so two undos give stopped even at 0.0, and a later accept doesn't lift it.
TEST(SuggestionPolicyTest, DecidesByConfidenceAndHistory) {
  struct Case {
    const char* name;
    std::vector<Feedback> history;  // for kind "k"
    double confidence;
    bool canActAlone;
    Policy::Decision expected;
  } cases[] = {
      {"fresh at the act threshold", {}, 0.85, true, act},
      {"fresh just below", {}, 0.84, true, ask},
      {"fresh at the ask threshold", {}, 0.5, true, ask},
      {"fresh below asking", {}, 0.49, true, low},
      {"cannot act alone", {}, 1.0, false, ask},
      {"not a number", {}, std::nan(""), true, low},
      {"one dismissal", {Feedback::dismissed}, 1.0, true, ask},
      {"three dismissals", std::vector<Feedback>(3, Feedback::dismissed), 1.0, true, ask},
      {"four dismissals", std::vector<Feedback>(4, Feedback::dismissed), 1.0, true, low},
      {"one undo", {Feedback::undone}, 1.0, true, ask},
      {"two undos", {Feedback::undone, Feedback::undone}, 1.0, true, stop},
      {"two undos, low", {Feedback::undone, Feedback::undone}, 0.0, false, stop},
      {"undo then accept", {Feedback::undone, Feedback::accepted}, 1.0, true, act},
      {"accepting a stopped kind",
       {Feedback::undone, Feedback::undone, Feedback::accepted},
       1.0,
       true,
       stop},
      {"dismissals cleared by accepting",
       {Feedback::dismissed, Feedback::dismissed, Feedback::dismissed, Feedback::dismissed,
        Feedback::accepted},
       0.85,
       true,
       act},
  };
  for (const auto& c : cases) {
    Policy policy;
    for (auto feedback : c.history) policy.record(feedback, "k");
    EXPECT_EQ(policy.decide("k", c.confidence, c.canActAlone), c.expected) << c.name;
    EXPECT_EQ(policy.decide("m", 0.85, true), act) << c.name;  // counts are per kind
  }
}

TEST(SuggestionPolicyTest, KeepsCountsAndAllowsAgain) {
  Policy policy;
  for (int i = 0; i < 7; ++i) policy.record(Feedback::dismissed, "k");
  // The count is capped at five, so seven dismissals weigh no more than five and the factor goes
  // no lower than 0.8^5 = 0.32768.
  EXPECT_EQ(policy.dismissals.at("k"), 5);
  EXPECT_DOUBLE_EQ(policy.adjusted(1.0, "k"), std::pow(0.8, 5));
  for (int i = 0; i < 3; ++i) policy.record(Feedback::accepted, "k");
  policy.record(Feedback::undone, "k");
  policy.record(Feedback::undone, "k");
  EXPECT_TRUE(policy.isStopped("k"));
  // Lifting the stop also sets the undos and dismissals back to zero, so the kind starts with a
  // full allowance of undos. The accepts are kept.
  policy.allowAgain("k");
  EXPECT_FALSE(policy.isStopped("k"));
  EXPECT_EQ(policy.acceptCount("k"), 3);
  EXPECT_EQ(policy.undos.at("k"), 0);
  EXPECT_EQ(policy.dismissals.at("k"), 0);
  EXPECT_EQ(policy.acceptCount("never"), 0);
  policy.allowAgain("never");  // not stopped: only the counts appear
  EXPECT_EQ(policy.undos.at("never"), 0);

  Policy strict;
  strict.maxUndos = 1;
  strict.record(Feedback::undone, "k");
  EXPECT_TRUE(strict.isStopped("k"));
  // A limit of 0 still takes one undo to stop a kind, the same as a limit of 1.
  strict.maxUndos = 0;
  strict.record(Feedback::undone, "z");
  EXPECT_TRUE(strict.isStopped("z"));
}

TEST(SuggestionPolicyTest, StoresAsCompactJson) {
  Policy policy;
  EXPECT_EQ(toJSON(policy),
            R"({"actThreshold":0.85,"askThreshold":0.5,"maxUndos":2,"undos":{},"dismissals":{},)"
            R"("accepts":{},"stopped":[]})");
  policy.record(Feedback::accepted, "k");
  EXPECT_EQ(toJSON(policy),
            R"({"actThreshold":0.85,"askThreshold":0.5,"maxUndos":2,"undos":{"k":0},)"
            R"("dismissals":{"k":0},"accepts":{"k":1},"stopped":[]})");
  policy.record(Feedback::undone, "m");
  policy.record(Feedback::undone, "m");
  EXPECT_EQ(suggestionPolicyFromJSON(toJSON(policy)).value, policy);

  const std::string fresh = toJSON(Policy{});
  // Swaps one part of the default policy's JSON. The part must be there exactly as written:
  // otherwise find gives npos, and replace throws on it.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = fresh;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A whole number with a decimal point still counts as an integer. Refused below are 2.5, 1e19,
  // which is past the 64-bit integers, and 1e400, which is past the largest double.
  EXPECT_EQ(suggestionPolicyFromJSON(with(R"("maxUndos":2)", R"("maxUndos":2.0)")).value, Policy{});
  for (const std::string& bad : {
           with(R"(,"stopped":[])", ""),
           with(R"("maxUndos":2)", R"("maxUndos":2.5)"),
           with(R"("maxUndos":2)", R"("maxUndos":1e19)"),
           with(R"("maxUndos":2)", R"("maxUndos":1e400)"),
           with(R"("undos":{})", R"("undos":{"k":"1"})"),
           with(R"("stopped":[])", R"("stopped":[1])"),
           with(R"("actThreshold":0.85)", R"("actThreshold":"0.85")"),
       }) {
    EXPECT_FALSE(suggestionPolicyFromJSON(bad)) << bad;
  }
  Policy notFinite;
  // JSON can't express infinity, so writing has to fail rather than produce text that won't read
  // back.
  notFinite.actThreshold = INFINITY;
  EXPECT_THROW(toJSON(notFinite), std::exception);
}

TEST(SuggestionPolicyTest, NamesReasonsAndFeedback) {
  EXPECT_EQ(suggestionReasonFromString("recentlyShown"), Policy::Reason::recentlyShown);
  EXPECT_FALSE(suggestionReasonFromString("RecentlyShown"));
  EXPECT_EQ(toJSON(Feedback::undone), "\"undone\"");
  EXPECT_EQ(suggestionFeedbackFromJSON("\"dismissed\"").value, Feedback::dismissed);
  EXPECT_FALSE(suggestionFeedbackFromJSON("\"Dismissed\""));
  EXPECT_FALSE(suggestionFeedbackFromJSON("1"));
}

// The queue tells items apart by id; version shows which of two items with one id was kept.
struct Item {
  std::string id;
  int version = 0;
};

std::vector<std::string> ids(const std::deque<Item>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

// enqueue returns true only when the item goes straight on show. With "a" on show, "b" to "e" have
// to wait, and the limit of three drops the oldest, "b". Offering "d" again neither moves it nor
// adds a second one.
TEST(SuggestionQueueTest, ShowsOneAndKeepsAFewWaiting) {
  const Date t = 1000;
  SuggestionQueue<Item> queue;
  EXPECT_TRUE(queue.enqueue({"a", 1}, t));
  EXPECT_FALSE(queue.enqueue({"a", 2}, t));
  EXPECT_EQ(queue.current()->version, 1);
  for (const char* id : {"b", "c", "d", "e"}) EXPECT_FALSE(queue.enqueue({id}, t));
  EXPECT_EQ(ids(queue.pending()), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_FALSE(queue.enqueue({"d", 9}, t));  // already waiting
  EXPECT_EQ(ids(queue.pending()), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(queue.advance(t + 60)->id, "c");
  EXPECT_EQ(queue.current()->id, "c");
  EXPECT_EQ(ids(queue.pending()), (std::vector<std::string>{"d", "e"}));

  SuggestionQueue<Item> none;
  none.maxPending = 0;
  EXPECT_TRUE(none.enqueue({"a"}, t));
  EXPECT_FALSE(none.enqueue({"b"}, t));
  EXPECT_TRUE(none.pending().empty());
  // With nothing waiting, advance also takes the current item off show.
  EXPECT_FALSE(none.advance(t));
  EXPECT_FALSE(none.current());
}

TEST(SuggestionQueueTest, HoldsBackWhatWasShownRecently) {
  const Date t = 1000;
  SuggestionQueue<Item> queue;
  EXPECT_TRUE(queue.enqueue({"a"}, t));
  queue.clear();
  // clear takes the item off show but keeps the time it was shown. An id is held back while less
  // than 1200 s have passed, so 1199 is refused and 1200 is let through.
  EXPECT_FALSE(queue.enqueue({"a"}, t + 1199));
  EXPECT_FALSE(queue.current());
  EXPECT_TRUE(queue.pending().empty());
  EXPECT_TRUE(queue.enqueue({"a"}, t + 1200));

  // Waiters shown recently are dropped on the way to the next eligible one.
  SuggestionQueue<Item> waiting;
  waiting.enqueue({"b"}, t);
  waiting.advance(t);
  waiting.enqueue({"c"}, t);
  waiting.advance(t);
  // "x" stays on show from here on, so anything let in later has to wait.
  waiting.enqueue({"x"}, t);
  waiting.enqueue({"b"}, t);
  waiting.enqueue({"c"}, t);
  // "b" and "c" were refused while in cooldown; only fresh ids wait.
  EXPECT_TRUE(waiting.pending().empty());
  // Without a cooldown both ids get into the waiting list. Once it is back, advance finds them 20
  // s after they were shown at t.
  waiting.cooldown = 0;
  waiting.enqueue({"b"}, t + 10);
  waiting.enqueue({"c"}, t + 10);
  waiting.cooldown = 1200;
  EXPECT_FALSE(waiting.advance(t + 20));  // both shown under 1200 s ago
  EXPECT_TRUE(waiting.pending().empty());

  SuggestionQueue<Item> instant;
  instant.cooldown = 0;
  EXPECT_TRUE(instant.enqueue({"a"}, t));
  instant.clear();
  EXPECT_TRUE(instant.enqueue({"a"}, t));
  instant.clear();
  // The time passed is -1, which is less than even a cooldown of 0.
  EXPECT_FALSE(instant.enqueue({"a"}, t - 1));  // shown later than the given date
}

}  // namespace
}  // namespace kelvo
