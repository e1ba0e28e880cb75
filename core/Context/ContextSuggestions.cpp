/*
 * Keeps counters per suggestion kind and turns them into a decision. Feedback changes the counters
 * and the set of stopped kinds; a decision only reads them, lowering the given confidence by past
 * dismissals before comparing it with the two thresholds. The rest converts the policy and its
 * enumerations to and from JSON, where a failed read yields an error result and no half-filled
 * policy.
 */
#include "Context/ContextSuggestions.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Context/ContextRecords.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

// Order must match the enumeration: values index this table to get a name, and a found position is
// cast back to a value.
constexpr std::array<std::string_view, 3> kReasonNames = {"lowConfidence", "stopped",
                                                          "recentlyShown"};
constexpr std::array<std::string_view, 3> kFeedbackNames = {"accepted", "undone", "dismissed"};

// Reverses the name tables by position. The match is exact, so "Stopped" finds nothing.
template <class Enum, std::size_t N>
std::optional<Enum> lookUpSuggestions(const std::array<std::string_view, N>& names,
                                      std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Uses `find` because `[]` would insert a zero entry, which const callers cannot do; an unknown
// kind counts as 0.
std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, const std::string& kind) {
  auto found = counts.find(kind);
  return found == counts.end() ? 0 : found->second;
}

// Counts only grow by one per call, so they cannot pass the int64 range in practice; the
// guard keeps a hand-edited stored value from overflowing.
std::int64_t plusOne(std::int64_t count) {
  return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
}

Out writeCounts(const std::map<std::string, std::int64_t>& counts) {
  Out out = Out::object();
  for (const auto& [kind, count] : counts) out[kind] = count;
  return out;
}

// Throws when the value is not an object or a count is not an integer; the decode wrapper around
// the caller turns that into an error result.
std::map<std::string, std::int64_t> readCounts(const In& value) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& [kind, count] : recordjson::requireObject(value).items()) {
    counts[kind] = recordjson::readInt64(count);
  }
  return counts;
}

}  // namespace

std::string_view toString(SuggestionPolicy::Reason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)];
}

std::optional<SuggestionPolicy::Reason> suggestionReasonFromString(std::string_view text) {
  return lookUpSuggestions<SuggestionPolicy::Reason>(kReasonNames, text);
}

std::string_view toString(SuggestionPolicy::Feedback feedback) {
  return kFeedbackNames[static_cast<std::size_t>(feedback)];
}

std::optional<SuggestionPolicy::Feedback> suggestionFeedbackFromString(std::string_view text) {
  return lookUpSuggestions<SuggestionPolicy::Feedback>(kFeedbackNames, text);
}

double SuggestionPolicy::adjusted(double confidence, const std::string& kind) const {
  // With two dismissals 0.9 becomes 0.9 * 0.64 = 0.576. After four, even a confidence of 1 drops
  // to 0.4096, below the default ask threshold.
  return confidence * std::pow(0.8, static_cast<double>(countOf(dismissals, kind)));
}

SuggestionPolicy::Decision SuggestionPolicy::decide(const std::string& kind, double confidence,
                                                    bool canActAlone) const {
  // Tested first, so a stopped kind is skipped however high its confidence.
  if (isStopped(kind)) return Skip{Reason::stopped};
  double a = adjusted(confidence, kind);
  // A single undo since the last accept bars acting alone, and the kind is then at best offered.
  // With default thresholds and no undos, 0.9 acts; after one dismissal it is 0.72 and asks; after
  // three it is 0.4608 and is skipped.
  if (canActAlone && a >= actThreshold && countOf(undos, kind) == 0) return Act{};
  if (a >= askThreshold) return Ask{};
  return Skip{Reason::lowConfidence};
}

void SuggestionPolicy::record(Feedback feedback, const std::string& kind) {
  switch (feedback) {
    case Feedback::accepted:
      // An accept clears both penalties but does not lift a stop; only `allowAgain` does that.
      undos[kind] = 0;
      dismissals[kind] = 0;
      accepts[kind] = plusOne(countOf(accepts, kind));
      return;
    case Feedback::undone: {
      std::int64_t count = plusOne(countOf(undos, kind));
      undos[kind] = count;
      // With the default limit of 2, the second undo without an accept in between stops the kind.
      if (count >= maxUndos) stopped.insert(kind);
      return;
    }
    case Feedback::dismissed:
      // The cap of 5 keeps the factor from falling below 0.8^5, about 0.328.
      dismissals[kind] = std::min(plusOne(countOf(dismissals, kind)), maxDismissals);
      return;
  }
}

void SuggestionPolicy::allowAgain(const std::string& kind) {
  stopped.erase(kind);
  // Zeroes the entries instead of erasing them, so the policy does not compare equal to one that
  // never saw the kind. Accepts are kept.
  undos[kind] = 0;
  dismissals[kind] = 0;
}

std::int64_t SuggestionPolicy::acceptCount(const std::string& kind) const {
  return countOf(accepts, kind);
}

std::string toJSON(const SuggestionPolicy& policy) {
  Out out = Out::object();
  out["actThreshold"] = policy.actThreshold;
  out["askThreshold"] = policy.askThreshold;
  out["maxUndos"] = policy.maxUndos;
  out["undos"] = writeCounts(policy.undos);
  out["dismissals"] = writeCounts(policy.dismissals);
  out["accepts"] = writeCounts(policy.accepts);
  // Created as an array up front so that an empty set is still stored as a list, which the reader
  // insists on.
  Out stopped = Out::array();
  for (const auto& kind : policy.stopped) stopped.push_back(kind);
  out["stopped"] = std::move(stopped);
  return recordjson::encode(out);
}

ContextDecoded<SuggestionPolicy> suggestionPolicyFromJSON(std::string_view json) {
  return contextrecords::decode<SuggestionPolicy>(json, [](const In& value) {
    SuggestionPolicy policy;
    policy.actThreshold = recordjson::readDouble(recordjson::required(value, "actThreshold"));
    policy.askThreshold = recordjson::readDouble(recordjson::required(value, "askThreshold"));
    policy.maxUndos = recordjson::readInt64(recordjson::required(value, "maxUndos"));
    policy.undos = readCounts(recordjson::required(value, "undos"));
    policy.dismissals = readCounts(recordjson::required(value, "dismissals"));
    policy.accepts = readCounts(recordjson::required(value, "accepts"));
    for (const auto& kind : recordjson::requireArray(recordjson::required(value, "stopped"))) {
      // Goes into a set, so a kind listed twice in the stored text counts once.
      policy.stopped.insert(recordjson::readString(kind));
    }
    return policy;
  });
}

std::string toJSON(SuggestionPolicy::Feedback feedback) {
  return recordjson::encode(Out(toString(feedback)));
}

ContextDecoded<SuggestionPolicy::Feedback> suggestionFeedbackFromJSON(std::string_view json) {
  // A text that is not one of the three feedback names gives an error result, not a default value.
  return contextrecords::decode<SuggestionPolicy::Feedback>(json, [](const In& value) {
    return recordjson::readEnum<SuggestionPolicy::Feedback>(value, suggestionFeedbackFromString);
  });
}

}  // namespace kelvo
