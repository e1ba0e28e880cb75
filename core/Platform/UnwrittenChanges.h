// The changes a store made to its list that its file does not hold yet, kept so that they can
// be made again on the file as it is now: the one way a JSON store that keeps its list in
// memory (`OrderedFile`) recovers once it could not read its file (no descriptor left for a
// moment, a file of another user given back since) or found that another process had written
// it meanwhile. Until then every save fails and memory keeps the changes; at the next change
// after the file can be read whole again, the store's list becomes what the file holds with
// every unwritten change made on top, in the order they were made, as the preference store
// puts each key it sets on the file as it finds it. A change that cannot be made on top of
// another list (it replaced the whole list) keeps the file from being read again, so every
// save keeps failing, rather than erase what the other process wrote.
//
// A store calls `make` and takes its ticket under the lock that guards its list, as it takes
// an `OrderedFile` ticket, and `write` outside it; both may be called from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/OrderedFile.h"

namespace kelvo::files {

template <class Model>
class UnwrittenChanges {
 public:
  // A change, made the same way on whichever list it is given.
  using Change = std::function<void(Model&)>;
  // The store's list read from its file: what a missing, unreadable or undecodable file gives
  // (the store's starting list) when the file cannot be used.
  using Read = std::function<Model(OrderedFile&)>;

  explicit UnwrittenChanges(Read read) : read_(std::move(read)) {}

  // The list as the file holds it; for the store's start.
  Model load(OrderedFile& file) const { return read_(file); }

  // Makes `change` on the store's `model` and returns the ticket its write takes. First, when
  // the model no longer stands for the file and the file can now be read whole, the model
  // becomes what it holds with every unwritten change made again on it. `onTop` false says
  // that the change replaces the whole list, so that no later read may take it in. An empty
  // change only reads again (a save of the list as it is).
  std::uint64_t make(OrderedFile& file, Model& model, Change change, bool onTop = true) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file.mustLoadAgain() &&
        std::all_of(kept_.begin(), kept_.end(), [](const Kept& kept) { return kept.onTop; })) {
      Model fresh = read_(file);
      if (!file.mustLoadAgain()) {
        for (const Kept& kept : kept_) kept.change(fresh);
        model = std::move(fresh);
      }
    }
    if (change) change(model);
    const std::uint64_t ticket = file.ticket();
    // A store without a file writes nothing, and has nothing to make again.
    if (change && file.path()) kept_.push_back(Kept{ticket, std::move(change), onTop});
    return ticket;
  }

  // Writes `bytes` for `ticket` (`OrderedFile::write`); once the file holds them, the changes
  // up to the ticket are no longer kept.
  bool write(OrderedFile& file, std::uint64_t ticket, std::string_view bytes,
             std::optional<double> now = std::nullopt) {
    const bool wrote = now ? file.write(ticket, bytes, *now) : file.write(ticket, bytes);
    if (wrote) {
      std::lock_guard<std::mutex> guard(lock_);
      std::erase_if(kept_, [ticket](const Kept& kept) { return kept.ticket <= ticket; });
    }
    return wrote;
  }

 private:
  struct Kept {
    std::uint64_t ticket = 0;
    Change change;
    bool onTop = true;
  };

  const Read read_;
  std::mutex lock_;
  std::vector<Kept> kept_;
};

}  // namespace kelvo::files
