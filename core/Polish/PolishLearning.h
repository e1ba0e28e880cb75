// Learned examples: text polish learns from the user's corrections. After a polished text was
// pasted, the desktop program looks at the field again later; `PolishLearning::edit` decides
// whether the later text is a lesson (a rework of the polished text, not a new message), and
// the desktop program then stores a `PolishExample` in the `PolishLearningStore`. For each new
// run the store picks the examples most like the new draft, preferring the same app.
//
// `PolishLearning` is pure and may be called from any thread. The store may be called from any
// thread: one lock guards its list, and file writes happen outside it, put in order so that an
// older list never replaces a newer one on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Platform/UnwrittenChanges.h"
#include "Platform/Uuid.h"

namespace kelvo {

// One lesson: the draft as sent, the polished text that was pasted and the user's later
// version of it, in the app with key `app` (`PolishAppInfo::key`). `date` is seconds since
// 1970; the file keeps it as seconds since 2001.
struct PolishExample {
  uuid::Uuid id;
  std::string app;
  std::string before;
  std::string polished;
  std::string after;
  Date date = 0;

  bool operator==(const PolishExample&) const = default;
};

namespace PolishLearning {

// The user's later version, trimmed, when it counts as a lesson: present, changed, between
// half and twice the polished text's length in characters, and at least half alike in words.
std::optional<std::string> edit(std::string_view polished, const std::optional<std::string>& later);

// The Dice coefficient of the two texts' words counted with repeats, from 0 to 1; two texts
// without words are alike (1).
double similarity(std::string_view a, std::string_view b);

// The examples most relevant to a new draft in an app, best first, at most `limit` (a negative
// limit gives none): the overlap of longer words with the example's draft, plus 0.3 for the
// same app; scores of 0.05 or less are dropped; ties go to the newer example.
std::vector<PolishExample> select(const std::vector<PolishExample>& examples,
                                  std::string_view draft, std::string_view app, std::int64_t limit);

// The examples file's text: a compact JSON array in store order, ids upper-case, dates as
// seconds since 2001. Invalid UTF-8 is written as U+FFFD. Nothing when a date is not finite.
std::optional<std::string> encodeFile(const std::vector<PolishExample>& examples);
// The examples of a file's text, or nothing when any part of it does not decode.
std::optional<std::vector<PolishExample>> decodeFile(std::string_view text);

}  // namespace PolishLearning

class PolishLearningStore {
 public:
  // The most examples kept for one app.
  static constexpr std::size_t perAppLimit = 20;
  // Larger files are not read; they count as undecodable.
  static constexpr std::uint64_t maxFileBytes = 16u << 20;

  using Clock = std::function<Date()>;

  // Reads the file at `path` when there is one; a file that cannot be read or decoded gives
  // an empty store. Without a path the store lives in memory and never touches the disk.
  // `now` only names the copy of an undecodable file that is moved aside before the first
  // write (the system clock when not given). Throws `files::FileInUseError` when another
  // process has the file open.
  explicit PolishLearningStore(std::optional<std::string> path, Clock now = {});
  PolishLearningStore(const PolishLearningStore&) = delete;
  PolishLearningStore& operator=(const PolishLearningStore&) = delete;

  const std::optional<std::string>& path() const { return file_.path(); }

  std::vector<PolishExample> all() const;
  // The examples whose app key equals `app`, in store order.
  std::vector<PolishExample> examples(std::string_view app) const;

  // Every change writes the file and says whether the file now holds it (always so for a
  // store without a path). When it does not (a read-only folder, a file that could not be
  // read or is another user's, no lock), the change stays in memory and goes with the next
  // save that succeeds, and the desktop program shows that what the assistant learnt from the
  // user's edits could not be saved. Once the file can be read again (or another process's
  // save found since is read), the next change reads it and makes this run's unsaved adds,
  // removals and clears again on what it holds, example by example (by id): one another
  // process saved since keeps that process's change (`files::UnwrittenChanges`).
  enum class Added {
    saved,       // stored, and the file holds it
    notSaved,    // stored in memory only: the file does not hold it
    notLearned,  // not stored: the caller excludes the app, or the assistant never learns there
  };
  // Stores the example unless the caller excludes the app or it is one the assistant never
  // learns from; then keeps the newest `perAppLimit` of its app and saves. Stored (saved or
  // not) even when the example was older than all kept ones and was dropped again at once.
  Added add(const PolishExample& example, bool excluded);

  // `select` over the stored examples.
  std::vector<PolishExample> relevant(std::string_view draft, std::string_view app,
                                      std::int64_t limit) const;

  // Removes every example with the id, then saves (also when none had it); whether saved.
  bool remove(const uuid::Uuid& id);
  // Removes the examples of `app`, or all of them when `app` is nothing, then saves; whether
  // saved.
  bool clear(const std::optional<std::string>& app);

 private:
  // Makes the change on the examples and writes them; whether the file holds them.
  bool change(std::function<void(std::vector<PolishExample>&)> change);

  files::OrderedFile file_;
  files::UnwrittenChanges<std::vector<PolishExample>> changes_;

  mutable std::mutex lock_;  // guards items_; file tickets are taken under it
  std::vector<PolishExample> items_;
};

}  // namespace kelvo
