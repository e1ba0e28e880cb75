/*
 * Reduces a set of windows to sorted grid cells, counts how often each such signature comes up,
 * and stores the learner as JSON. Both constructors sort, so the order in which windows arrive
 * does not affect the signature or its hash. In the learner, `counts_` and `order_` hold the same
 * signatures: `observe` adds to and evicts from both, `forget` removes from both, and `read`
 * rejects text in which they disagree. `last_` keeps an unchanged arrangement from being counted
 * again, and `dismissed_` only holds back what `observe` returns.
 */
#include "Workspaces/ArrangementLearner.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "Platform/Geometry.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

// The result depends on the order of the calls, so equal signatures hash alike only if their
// entries are combined in the same order.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2));
}

// Grid units of `offset` along a side `extent` long: the division first, then the grid.
std::optional<std::int64_t> gridUnits(double offset, double extent, double grid) {
  // On a side of 1440 with a grid of 12, an offset of 720 gives 6, and 725 gives 6.04, also
  // rounded to 6, so small shifts fall into the same cell. A result that is not finite or does not
  // fit comes back empty.
  return numeric::checked<std::int64_t>(geometry::roundHalfAwayFromZero(grid * (offset / extent)));
}

}  // namespace

std::string ArrangementSignature::Entry::sortKey() const {
  std::string key;
  key.reserve(bundleID.size() + displayKey.size() + 48);
  key += bundleID;
  key += '|';
  key += displayKey;
  key += '|';
  // The numbers become text, so they sort as text: a cell starting with 10 comes before one
  // starting with 2. The order only has to be consistent, not numeric.
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (i > 0) key += ',';
    key += std::to_string(cell[i]);
  }
  return key;
}

bool ArrangementSignature::Entry::operator<(const Entry& other) const {
  // std::string compares bytes as unsigned, which for UTF-8 is code point order.
  const int byKey = sortKey().compare(other.sortKey());
  if (byKey != 0) return byKey < 0;
  // Different entries can share a key when a field contains the separator: "a|b" with "c" and "a"
  // with "b|c" both begin "a|b|c|". Comparing the fields then keeps them distinct.
  return std::tie(bundleID, displayKey, cell) <
         std::tie(other.bundleID, other.displayKey, other.cell);
}

namespace {

// Sorts by sort key, each key built once.
void sortEntries(std::vector<ArrangementSignature::Entry>& entries) {
  // Pairs each key with its entry's original index. The comparator looks entries up by that index
  // on a tie, so the entries themselves must stay put until the sort is done and are moved only
  // afterwards.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(entries[i].sortKey(), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const int byKey = a.first.compare(b.first);
    if (byKey != 0) return byKey < 0;
    const auto& x = entries[a.second];
    const auto& y = entries[b.second];
    return std::tie(x.bundleID, x.displayKey, x.cell) < std::tie(y.bundleID, y.displayKey, y.cell);
  });
  std::vector<ArrangementSignature::Entry> sorted;
  sorted.reserve(entries.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(entries[index]));
  entries = std::move(sorted);
}

}  // namespace

ArrangementSignature::ArrangementSignature(std::vector<Entry> entries)
    : entries(std::move(entries)) {
  // `this->` is needed: plain `entries` names the parameter, which has already been moved from.
  sortEntries(this->entries);
}

ArrangementSignature::ArrangementSignature(std::span<const WindowSnapshot> windows,
                                           std::span<const DisplayInfo> displays, double grid) {
  std::unordered_map<std::string, const DisplayInfo*> byKey;
  byKey.reserve(displays.size());
  // Of two displays with the same key the first one stays. The stored pointers refer to the
  // caller's span and are used only inside this constructor.
  for (const DisplayInfo& display : displays) byKey.try_emplace(display.key(), &display);

  entries.reserve(windows.size());
  for (const WindowSnapshot& window : windows) {
    // Windows without a display, or on one that is not in `displays`, leave no entry.
    if (!window.displayKey) continue;
    auto found = byKey.find(*window.displayKey);
    if (found == byKey.end()) continue;
    const geometry::Rect& visible = found->second->visibleFrame;
    // Written so that NaN sizes are skipped too.
    if (!(visible.width() > 0) || !(visible.height() > 0)) continue;
    const geometry::Rect& frame = window.frame;
    // Positions are relative to the visible frame, so the cell does not depend on where the
    // display sits in the global space. With a frame from x 1440, 1440 wide, and a grid of 12, a
    // window at 2160 that is 720 wide gets x 6 and width 6.
    auto x = gridUnits(frame.minX() - visible.minX(), visible.width(), grid);
    auto y = gridUnits(frame.minY() - visible.minY(), visible.height(), grid);
    auto width = gridUnits(frame.width(), visible.width(), grid);
    auto height = gridUnits(frame.height(), visible.height(), grid);
    // A cell that is not finite or does not fit cannot be compared or stored: no entry.
    if (!x || !y || !width || !height) continue;
    // Two windows of one app in the same cell give two equal entries; duplicates are kept, so the
    // number of windows is part of the signature.
    entries.push_back(Entry{window.bundleID, *window.displayKey, {*x, *y, *width, *height}});
  }
  sortEntries(entries);
}

// Several windows of one app count once. The set holds views into the entries, which do not change
// while it exists.
std::size_t ArrangementSignature::appCount() const {
  std::unordered_set<std::string_view> apps;
  for (const Entry& entry : entries) apps.insert(entry.bundleID);
  return apps.size();
}

// ---- Learner -------------------------------------------------------------------------------

std::optional<ArrangementSignature> ArrangementLearner::observe(
    const ArrangementSignature& signature, const SignatureSet& known) {
  // Only a change counts: observing A, A, B, A raises A to 2, not 3.
  if (last_ && *last_ == signature) return std::nullopt;
  // Stored before the app count is tested, so an arrangement with too few apps also ends a run,
  // and the one before it counts again when it returns.
  last_ = signature;
  // appCount is at most the entry count, which always fits.
  if (static_cast<std::int64_t>(signature.appCount()) < minimumApps) return std::nullopt;

  // A stored count may stand at the top of the range already.
  std::int64_t& count = counts_[signature];
  // `counts_[signature]` starts a new signature at 0, so its first sighting makes 1.
  count = numeric::addSaturating<std::int64_t>(count, 1);
  const std::int64_t reached = count;

  // Moves the signature to the back, which leaves the least recently observed one at the front.
  // Erasing first keeps each signature in the list once.
  std::erase(order_, signature);
  order_.push_back(signature);
  if (order_.size() > capacity) {
    // The count goes first because `order_.front()` is its key. An evicted signature loses its
    // progress and starts again at 1 when it returns.
    counts_.erase(order_.front());
    order_.erase(order_.begin());
  }

  // The tests come after counting, so dismissed and known signatures still use up a place. The
  // comparison is not for equality: with a threshold of 3 the signature is returned on the third
  // sighting and on each later one, until it is accepted or dismissed.
  if (reached < threshold || dismissed_.contains(signature) || known.contains(signature)) {
    return std::nullopt;
  }
  return signature;
}

// Makes the next `observe` of the same signature stop at its first test, without counting it.
void ArrangementLearner::noteAutomatic(const ArrangementSignature& signature) {
  last_ = signature;
}

// `last_` is left alone, so an arrangement that is still in place is not counted again until
// another one has been observed.
void ArrangementLearner::forget(const ArrangementSignature& signature) {
  counts_.erase(signature);
  std::erase(order_, signature);
}

// Nothing here marks the signature as accepted: its count starts over, and only the `known` set
// given to `observe` holds it back later.
void ArrangementLearner::accepted(const ArrangementSignature& signature) {
  forget(signature);
}

void ArrangementLearner::dismiss(const ArrangementSignature& signature) {
  dismissed_.insert(signature);
  forget(signature);
}

// ---- JSON ----------------------------------------------------------------------------------

namespace rj = recordjson;

// The member names written here are looked up again by `readSignature` and `read`, so the two
// sides have to change together. All of them are required when reading except "last".
struct ArrangementLearnerCoding {
  static rj::Out writeSignature(const ArrangementSignature& signature) {
    rj::Out entries = rj::Out::array();
    for (const auto& entry : signature.entries) {
      rj::Out out = rj::Out::object();
      out["bundleID"] = entry.bundleID;
      out["displayKey"] = entry.displayKey;
      out["cell"] = entry.cell;
      entries.push_back(std::move(out));
    }
    rj::Out out = rj::Out::object();
    out["entries"] = std::move(entries);
    return out;
  }

  static ArrangementSignature readSignature(const rj::In& value) {
    const rj::In& object = rj::requireObject(value);
    const rj::In& list = rj::requireArray(rj::required(object, "entries"));
    std::vector<ArrangementSignature::Entry> entries;
    entries.reserve(list.size());
    for (const rj::In& item : list) {
      const rj::In& entry = rj::requireObject(item);
      ArrangementSignature::Entry read;
      read.bundleID = rj::requiredString(entry, "bundleID");
      read.displayKey = rj::requiredString(entry, "displayKey");
      const rj::In& cell = rj::requireArray(rj::required(entry, "cell"));
      // Checked before the loop below indexes the array; a longer cell is refused as well as a
      // shorter one.
      if (cell.size() != read.cell.size()) {
        throw rj::DecodeError(rj::ErrorKind::dataCorrupted, "A cell holds four numbers.");
      }
      for (std::size_t i = 0; i < read.cell.size(); ++i) read.cell[i] = rj::readInt64(cell[i]);
      entries.push_back(std::move(read));
    }
    // Building through the constructor sorts the entries again, so text that lists them in another
    // order yields the same signature.
    return ArrangementSignature(std::move(entries));
  }

  static std::string encode(const ArrangementLearner& learner) {
    rj::Out out = rj::Out::object();
    out["threshold"] = learner.threshold;
    out["minimumApps"] = learner.minimumApps;
    // In `order`, so that the same learner always writes the same text.
    rj::Out counts = rj::Out::array();
    // Signatures and counts alternate in one flat array: A seen 3 times and B once gives [A, 3, B,
    // 1].
    for (const auto& signature : learner.order_) {
      auto count = learner.counts_.find(signature);
      if (count == learner.counts_.end()) continue;
      counts.push_back(writeSignature(signature));
      counts.push_back(count->second);
    }
    out["counts"] = std::move(counts);
    if (learner.last_) out["last"] = writeSignature(*learner.last_);
    // Sorted, so that the text does not depend on the set's hashing.
    std::vector<const ArrangementSignature*> declined;
    declined.reserve(learner.dismissed_.size());
    for (const auto& signature : learner.dismissed_) declined.push_back(&signature);
    // Sorting pointers avoids copying signatures. Comparing the entry lists gives a fixed order
    // because each list is itself sorted.
    std::sort(declined.begin(), declined.end(),
              [](const auto* a, const auto* b) { return a->entries < b->entries; });
    rj::Out dismissed = rj::Out::array();
    for (const auto* signature : declined) dismissed.push_back(writeSignature(*signature));
    out["dismissed"] = std::move(dismissed);
    rj::Out order = rj::Out::array();
    for (const auto& signature : learner.order_) order.push_back(writeSignature(signature));
    out["order"] = std::move(order);
    return rj::encode(out);
  }

  // Despite its name this is reached by malformed text; it throws, and the decoding fails as a
  // whole.
  [[noreturn]] static void unreachable(const char* message) {
    throw rj::DecodeError(rj::ErrorKind::dataCorrupted, message);
  }

  static ArrangementLearner read(const rj::In& document) {
    const rj::In& object = rj::requireObject(document);
    ArrangementLearner learner;
    learner.threshold = rj::readInt64(rj::required(object, "threshold"));
    learner.minimumApps = rj::readInt64(rj::required(object, "minimumApps"));

    const rj::In& counts = rj::requireArray(rj::required(object, "counts"));
    // Without an even size the last step of the loop would read `counts[i + 1]` past the end.
    if (counts.size() % 2 != 0) unreachable("Counts alternate a signature and its count.");
    for (std::size_t i = 0; i < counts.size(); i += 2) {
      auto signature = readSignature(counts[i]);
      const std::int64_t count = rj::readInt64(counts[i + 1]);
      // `emplace` does not overwrite, so a failed insertion reveals a duplicate, including one
      // whose entries were merely listed in another order.
      if (!learner.counts_.emplace(std::move(signature), count).second) {
        unreachable("A signature is counted twice.");
      }
    }

    if (const rj::In* last = rj::optional(object, "last")) learner.last_ = readSignature(*last);

    for (const rj::In& item : rj::requireArray(rj::required(object, "dismissed"))) {
      // A repeated dismissed signature is merged by the set without an error, unlike in the two
      // lists that must match.
      learner.dismissed_.insert(readSignature(item));
    }

    const rj::In& order = rj::requireArray(rj::required(object, "order"));
    if (order.size() > ArrangementLearner::capacity)
      unreachable("More signatures are ordered than are tracked.");
    for (const rj::In& item : order) {
      auto signature = readSignature(item);
      // A linear search per item is acceptable because the size check above bounds the list by
      // `capacity`.
      if (std::find(learner.order_.begin(), learner.order_.end(), signature) !=
          learner.order_.end()) {
        unreachable("A signature is ordered twice.");
      }
      if (!learner.counts_.contains(signature)) unreachable("An ordered signature has no count.");
      learner.order_.push_back(std::move(signature));
    }
    // Every ordered signature is counted and none twice, so equal sizes mean equal sets.
    if (learner.order_.size() != learner.counts_.size()) {
      unreachable("A counted signature is not ordered.");
    }
    return learner;
  }
};

std::string encode(const ArrangementLearner& learner) {
  return ArrangementLearnerCoding::encode(learner);
}

// Text that fails one of the checks in `read` gives nothing; a partly filled learner is not
// returned.
std::optional<ArrangementLearner> decodeArrangementLearner(std::string_view json) {
  return rj::decode<ArrangementLearner>(json, {}, ArrangementLearnerCoding::read).value;
}

}  // namespace kelvo

std::size_t std::hash<kelvo::ArrangementSignature::Entry>::operator()(
    const kelvo::ArrangementSignature::Entry& entry) const noexcept {
  std::size_t h = std::hash<std::string>{}(entry.bundleID);
  h = kelvo::combine(h, std::hash<std::string>{}(entry.displayKey));
  // Each number is mixed in at its position, so cells with the same numbers in another order
  // normally hash differently.
  for (std::int64_t value : entry.cell) h = kelvo::combine(h, std::hash<std::int64_t>{}(value));
  return h;
}

std::size_t std::hash<kelvo::ArrangementSignature>::operator()(
    const kelvo::ArrangementSignature& signature) const noexcept {
  std::size_t h = std::hash<std::size_t>{}(signature.entries.size());
  const std::hash<kelvo::ArrangementSignature::Entry> entryHash;
  // Relies on the sorted order set by the constructors; code that changes `entries` in place has
  // to keep it, or the same windows would hash differently.
  for (const auto& entry : signature.entries) h = kelvo::combine(h, entryHash(entry));
  return h;
}
