// The clipboard database ("clipboard.sqlite"): the history of copied items with their
// pasteboard representations and a full-text index, and the user's saved snippets.
//
// The desktop program is the only writer of the file; `kelvo-mcp` reads it directly, so the
// schema (table and column names and order, indexes, the FTS5 tokenizer, rowid = clip id)
// is a file format. One `ClipStore` owns one connection and its recursive lock; every
// operation takes the lock around all its statements, so any thread may call any
// operation. `onItemsChanged` runs on the calling thread while the lock is held.
//
// Writes that can fail for a reason the caller must see throw `StoreError`; the silent
// updates change nothing when they fail; reads never fail (an empty result instead, which a
// caller that asks can tell from a file found damaged). The
// store never touches thumbnail files: deleting operations return their paths.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Clips.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Snippets.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ShownIndex.h"
#include "Stores/Upkeep.h"

namespace kelvo {

class ClipStore {
 public:
  struct AddResult {
    std::int64_t id = 0;
    bool isNew = false;
    bool operator==(const AddResult&) const = default;
  };

  // Opens or creates the database at `path` (":memory:" for a private one) and brings its
  // schema up to date. The folder is created with mode 0700 and the file gets 0600. A file
  // that is not a database or is damaged is moved aside and the store starts empty
  // (`movedAside` says where it went). A folder that cannot be made throws
  // std::system_error; anything else (a busy or locked file among others) StoreError.
  // `merge` times the full-text merge that follows deletions. When the shown index was not made
  // with today's redaction rules, it is made again by `upkeepStep`, not here: the store opens at
  // once. `upkeep` times the steps.
  explicit ClipStore(const std::string& path, sqlite::FtsMergeOptions merge = {},
                     shownindex::UpkeepOptions upkeep = {});
  // Runs the full-text merge that deletions still owe before the database closes.
  ~ClipStore();
  ClipStore(const ClipStore&) = delete;
  ClipStore& operator=(const ClipStore&) = delete;

  // Where the file found at open, or the last one found at the path since, was moved because
  // it was not a database or was damaged; nothing while the store has moved none.
  std::optional<std::string> movedAside() const {
    auto since = db_->movedAside();
    return since ? since : movedAside_;
  }

  // The shown index (see ShownIndex.h): the full-text index of each clip as the read tools show
  // it (its text, or its title when it has none, and its source app), and the columns
  // "shown_name", "shown_keyword" and "shown_body" of snippets, matched with LIKE as "name",
  // "keyword" and "body" are. Its rules version is kept in the
  // key-value table `shownVersionTable`.
  static constexpr const char* shownFTS = "clips_shown_fts";
  static constexpr const char* shownVersionTable = "shown_state";

  // One step of the store's upkeep: running the merge that deletes marked owed, or making the
  // shown index again, on the stores' one upkeep engine (`shownindex::Upkeep`: one claimed owner
  // across processes, a progress record readers see, the write lock held about
  // `shownindex::stepTime` at most). Throws
  // StoreError when a step fails for another reason than free space.
  shownindex::UpkeepStep upkeepStep(std::optional<double> now = std::nullopt);
  // Calls `upkeepStep` until it says `idle` or `noSpace`, resting as told.
  shownindex::UpkeepStep upkeepAll();

  // Told after pin changes and deletions; absent stops the calls.
  void setOnItemsChanged(std::function<void()> callback);

  // Records one copied item, or finds it again by fingerprint: then the existing clip
  // counts one more copy, moves to `at`, and only fills a missing source app or bundle id.
  AddResult add(const std::vector<ClipContent>& contents, ClipKind kind, const std::string& title,
                const std::string& plain, const std::optional<std::string>& sourceApp,
                const std::optional<std::string>& bundleID, std::int64_t width, std::int64_t height,
                const std::optional<std::string>& thumbPath, Date at);

  // Adds a line of searchable text to a clip's plain text; an unknown id is no error.
  void appendSearchText(std::int64_t id, const std::string& text);

  void touch(std::int64_t id, Date at);
  void setPinned(std::int64_t id, bool pinned);
  void setProject(std::int64_t id, const std::optional<std::string>& project);

  // Deletes clips with their representations and full-text rows; a clip whose deletion
  // fails stays and is skipped. Returns the thumbnail paths of the clips really deleted,
  // in the order of `ids`. The deleted words leave the file with the full-text merge that
  // runs off this thread once deletions pause (and at the latest at close).
  std::vector<std::string> deleteClips(const std::vector<std::int64_t>& ids);
  // Deletes the unpinned clips beyond the `maxItems` most recently used ones (a negative
  // count deletes none for the count) and, with `maxAge` (seconds), those last used
  // earlier than `now` - `maxAge`. Pinned clips are never trimmed.
  std::vector<std::string> trim(std::int64_t maxItems, std::optional<double> maxAge, Date now);
  std::vector<std::string> clearUnpinned();

  // `trouble`, when given, learns whether the file could be read whole
  // (`sqlite::readNotingTrouble`): `damaged` for a file found not a database or damaged, `busy` for
  // a read that a lock held elsewhere cut short, whatever came back (nothing, zero, or the rows
  // read before); else `none`.
  std::optional<ClipRecord> clip(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::vector<ClipRecord> clips(const ClipFilter& filter, sqlite::Trouble* trouble = nullptr);
  // Every representation of a clip, in no particular order.
  std::vector<ClipContent> contents(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::int64_t count(std::optional<ClipKind> kind, bool pinnedOnly,
                     sqlite::Trouble* trouble = nullptr);
  std::vector<Facet> appFacets(std::int64_t limit, sqlite::Trouble* trouble = nullptr);
  std::optional<std::string> project(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::vector<std::int64_t> clipIDs(const std::string& project, std::int64_t limit,
                                    sqlite::Trouble* trouble = nullptr);

  // Inserts a snippet whose id is 0 (returning the new id) or updates the one with that id
  // (the stored use count is kept; the update time is now). Throws StoreError when the
  // keyword belongs to another snippet or no snippet has the id.
  std::int64_t save(const Snippet& snippet);
  // Snippets whose name, keyword or body contain the text (SQL LIKE), most used first. Each read
  // of snippets tells a damaged file as the clip reads do.
  std::vector<Snippet> snippets(const std::string& matching, sqlite::Trouble* trouble = nullptr);
  std::vector<std::string> snippetKeywords(sqlite::Trouble* trouble = nullptr);
  // The snippet whose keyword equals `keyword` exactly.
  std::optional<Snippet> snippet(const std::string& keyword, sqlite::Trouble* trouble = nullptr);
  void deleteSnippet(std::int64_t id);
  void markSnippetUsed(std::int64_t id);

 private:
  // The schema and its migrations; true when full-text rows of deleted clips were removed.
  static bool migrate(sqlite::Connection& db);
  static bool migrateLocked(sqlite::Connection& db);
  static bool addAutoincrement(sqlite::Connection& db);
  static bool removeLeftovers(sqlite::Connection& db);
  void notifyChanged();
  // Writes the shown full-text row of the clip `id` (none when the clip is gone).
  void writeShownClip(std::int64_t id);
  // Writes the shown name, keyword and body of the snippet `id` (none when it is gone).
  void writeShownSnippet(std::int64_t id);
  void runSilently(const char* sql, const std::function<void(sqlite::Statement&)>& bind) noexcept;

  std::unique_ptr<sqlite::Connection> db_;
  std::optional<std::string> movedAside_;
  std::unique_ptr<shownindex::Upkeep> upkeep_;
  std::function<void()> onItemsChanged_;
  // Declared after the connection: it merges on it until it is destroyed.
  std::unique_ptr<sqlite::FtsMerger> merger_;
};

}  // namespace kelvo
