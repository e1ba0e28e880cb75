// Proactive suggestions: the policy that decides per kind whether a suggestion is carried
// out, offered or skipped (and learns from accepts, undos and dismissals), and the queue that
// paces the suggestions on screen.
//
// Both are plain values without locks: copies are independent, and a caller that shares one
// between threads guards it itself. Neither reads the clock; the queue takes the time.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Context/ContextModel.h"

namespace kelvo {

struct SuggestionPolicy {
  enum class Reason { lowConfidence, stopped, recentlyShown };
  enum class Feedback { accepted, undone, dismissed };

  struct Skip {
    Reason reason;
    bool operator==(const Skip&) const = default;
  };
  struct Act {
    bool operator==(const Act&) const = default;
  };
  struct Ask {
    bool operator==(const Ask&) const = default;
  };
  using Decision = std::variant<Skip, Act, Ask>;

  static constexpr std::int64_t maxDismissals = 5;

  double actThreshold = 0.85;
  double askThreshold = 0.5;
  std::int64_t maxUndos = 2;
  // Read-only for callers: changed through `record` and `allowAgain`.
  std::map<std::string, std::int64_t> undos;
  std::map<std::string, std::int64_t> dismissals;
  std::map<std::string, std::int64_t> accepts;
  std::set<std::string> stopped;

  bool operator==(const SuggestionPolicy&) const = default;

  // The confidence lowered by 0.8 per dismissal of the kind.
  double adjusted(double confidence, const std::string& kind) const;
  Decision decide(const std::string& kind, double confidence, bool canActAlone) const;
  void record(Feedback feedback, const std::string& kind);
  void allowAgain(const std::string& kind);
  bool isStopped(const std::string& kind) const { return stopped.contains(kind); }
  std::int64_t acceptCount(const std::string& kind) const;
};

std::string_view toString(SuggestionPolicy::Reason reason);
std::optional<SuggestionPolicy::Reason> suggestionReasonFromString(std::string_view text);
std::string_view toString(SuggestionPolicy::Feedback feedback);
std::optional<SuggestionPolicy::Feedback> suggestionFeedbackFromString(std::string_view text);

// The stored form: compact, every key required. Throws recordjson's EncodeError (a
// std::exception) when a threshold is not finite.
std::string toJSON(const SuggestionPolicy& policy);
ContextDecoded<SuggestionPolicy> suggestionPolicyFromJSON(std::string_view json);
std::string toJSON(SuggestionPolicy::Feedback feedback);
ContextDecoded<SuggestionPolicy::Feedback> suggestionFeedbackFromJSON(std::string_view json);

// At most one suggestion on screen, a few waiting, no duplicates, and an identifier shown
// recently held back for `cooldown` seconds. `Item` offers a text member `id`.
template <class Item>
class SuggestionQueue {
 public:
  double cooldown = 1200;
  std::int64_t maxPending = 3;

  const std::optional<Item>& current() const { return current_; }
  const std::deque<Item>& pending() const { return pending_; }

  // True when the item became current (show it now); false when refused or waiting.
  bool enqueue(Item item, Date now) {
    if (current_ && current_->id == item.id) return false;
    for (const auto& waiting : pending_) {
      if (waiting.id == item.id) return false;
    }
    if (inCooldown(item.id, now)) return false;
    if (!current_) {
      shownAt_[item.id] = now;
      current_ = std::move(item);
      return true;
    }
    pending_.push_back(std::move(item));
    if (maxPending < 0 || pending_.size() > static_cast<std::uint64_t>(maxPending)) {
      pending_.pop_front();
    }
    return false;
  }

  // Ends the current suggestion and makes the next waiter out of cooldown current; waiters
  // still in cooldown are dropped on the way.
  const std::optional<Item>& advance(Date now) {
    current_.reset();
    while (!pending_.empty()) {
      Item next = std::move(pending_.front());
      pending_.pop_front();
      if (inCooldown(next.id, now)) continue;
      shownAt_[next.id] = now;
      current_ = std::move(next);
      break;
    }
    return current_;
  }

  // Drops the current and waiting suggestions; cooldowns still apply afterwards.
  void clear() {
    current_.reset();
    pending_.clear();
  }

 private:
  bool inCooldown(const std::string& id, Date now) const {
    auto shown = shownAt_.find(id);
    if (shown == shownAt_.end()) return false;
    // A date before the showing gives a negative interval: still in cooldown.
    return now - shown->second < cooldown;
  }

  std::optional<Item> current_;
  std::deque<Item> pending_;
  std::map<std::string, Date> shownAt_;
};

}  // namespace kelvo
