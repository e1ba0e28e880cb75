// Learning recurring arrangements: `ArrangementSignature` is a coarse, canonical description of
// where each app's windows sit on which display (a grid cell per window), and
// `ArrangementLearner` counts the signatures the desktop program observes and says when one has
// come back often enough to be worth proposing as a workspace.
//
// The signature is a plain value built by a pure function. The learner is a small value owned
// by the desktop program, which serialises its use and keeps it between runs in the JSON form of
// `encode`/`decodeArrangementLearner`. Nothing here reads the clock: how recently a signature was
// counted is its place in `order`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Workspaces/DisplayIdentity.h"
#include "Workspaces/Workspace.h"

namespace kelvo {

struct ArrangementSignature {
  // One window's place: its app, its display's key, and x, y, width and height on that
  // display's visible frame in grid units.
  struct Entry {
    std::string bundleID;
    std::string displayKey;
    std::array<std::int64_t, 4> cell{};

    // "bundleID|displayKey|x,y,width,height", e.g. "com.example.browser|builtin|0,0,6,12".
    std::string sortKey() const;

    bool operator==(const Entry&) const = default;
    // By sort key, compared by code point (so a cell number 10 sorts before 9). Entries whose
    // sort keys coincide only because a '|' sits inside a name are then ordered by their
    // fields, so that equal windows in any order always give one signature.
    bool operator<(const Entry& other) const;
  };

  // Always in ascending order; equal entries (windows of one app in one cell) are all kept.
  std::vector<Entry> entries;

  ArrangementSignature() = default;
  // Sorts `entries`.
  explicit ArrangementSignature(std::vector<Entry> entries);
  // One entry per window whose `displayKey` names a display (the first display of a key wins)
  // with a visible frame wider and taller than 0, its cell rounded half away from zero and not
  // clamped. A window whose cell is not finite or does not fit a signed 64-bit integer is left
  // out. `grid` is the number of grid steps across a visible frame.
  ArrangementSignature(std::span<const WindowSnapshot> windows,
                       std::span<const DisplayInfo> displays, double grid);

  bool isEmpty() const { return entries.empty(); }
  // The number of distinct apps among the entries.
  std::size_t appCount() const;

  bool operator==(const ArrangementSignature&) const = default;
};

}  // namespace kelvo

// Hash what equality compares: the entry count and every entry's fields.
template <>
struct std::hash<kelvo::ArrangementSignature::Entry> {
  std::size_t operator()(const kelvo::ArrangementSignature::Entry& entry) const noexcept;
};

template <>
struct std::hash<kelvo::ArrangementSignature> {
  std::size_t operator()(const kelvo::ArrangementSignature& signature) const noexcept;
};

namespace kelvo {

class ArrangementLearner {
 public:
  using Counts = std::unordered_map<ArrangementSignature, std::int64_t>;
  using SignatureSet = std::unordered_set<ArrangementSignature>;

  // How many counted signatures are tracked at most; the least recently counted one goes first.
  static constexpr std::size_t capacity = 40;

  // How many separate observations a signature needs before it is proposed.
  std::int64_t threshold = 2;
  // The fewest distinct apps a signature must hold to be counted.
  std::int64_t minimumApps = 2;

  ArrangementLearner() = default;
  ArrangementLearner(std::int64_t threshold, std::int64_t minimumApps)
      : threshold(threshold), minimumApps(minimumApps) {}

  const Counts& counts() const { return counts_; }
  // The last signature observed or noted.
  const std::optional<ArrangementSignature>& last() const { return last_; }
  // Declined by the user; never proposed again, never shrinks.
  const SignatureSet& dismissed() const { return dismissed_; }
  // The counted signatures, least recently counted first.
  const std::vector<ArrangementSignature>& order() const { return order_; }

  // Counts `signature` unless it repeats `last` or holds too few apps, and returns it when it
  // has reached the threshold and is neither dismissed nor in `known`.
  std::optional<ArrangementSignature> observe(const ArrangementSignature& signature,
                                              const SignatureSet& known);
  // An arrangement the desktop program made itself: it becomes `last`, so that observing it
  // next does not count.
  void noteAutomatic(const ArrangementSignature& signature);
  // The user saved it: it stops being counted (the caller's `known` keeps it from coming back).
  void accepted(const ArrangementSignature& signature);
  // The user declined it: it stops being counted and is never proposed again.
  void dismiss(const ArrangementSignature& signature);

 private:
  void forget(const ArrangementSignature& signature);

  Counts counts_;
  std::optional<ArrangementSignature> last_;
  SignatureSet dismissed_;
  std::vector<ArrangementSignature> order_;

  friend struct ArrangementLearnerCoding;
};

// {"threshold", "minimumApps", "counts": [signature, count, ...], "last" (left out when there
// is none), "dismissed": [signature, ...], "order": [signature, ...]}; a signature is
// {"entries": [{"bundleID", "displayKey", "cell": [x, y, width, height]}, ...]}.
std::string encode(const ArrangementLearner& learner);
// The learner held by `json`: every key but "last" is required ("last": null reads as none);
// nothing when a key is missing or of the wrong type, or when the stored learner could not
// have been reached by its operations (a signature twice in "order" or in "counts", more
// signatures in "order" than the learner tracks, "counts" and "order" naming different
// signatures). Decoded entries are put in their order.
std::optional<ArrangementLearner> decodeArrangementLearner(std::string_view json);

}  // namespace kelvo
