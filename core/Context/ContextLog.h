// The context database: the observed events, the learned facts and the named settings of
// the context subsystem, in one SQLite file (or ":memory:").
//
// The file lives in an owner-only folder (0700); the database and its -wal and -shm files
// are owner-only (0600) from their creation on. A batch of events is written in one
// transaction; queries and deletions by time use the index on the event time.
//
// Thread safety: every operation runs under the log's recursive lock, which an owner may
// also take itself (`lock()`) around several operations. The log never calls back into its
// owner. Reads never throw: a failed query gives the empty list, nothing or 0. The erasing
// and setting operations never throw either; they say whether the change was stored.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Context/ContextModel.h"

namespace kelvo {

namespace sqlite {
class Connection;
}

class ContextLog {
 public:
  // 30 days: the event history the subsystem keeps and learns from.
  static constexpr double retention = 2592000;

  // Opens or creates the database. A file that is not a database or is damaged is moved
  // aside and the log starts empty (`movedAside` says where it went). Throws
  // std::system_error when the folder cannot be made, StoreError ("cannot open " + path, or
  // the schema script's error, such as a busy or locked file's) otherwise.
  explicit ContextLog(const std::string& path);
  ~ContextLog();
  ContextLog(const ContextLog&) = delete;
  ContextLog& operator=(const ContextLog&) = delete;

  // Stores the batch in one transaction; throws StoreError and stores none of it on failure.
  void append(const std::vector<ContextEvent>& events);
  // The events with since <= time < until (and of that kind and subject when given), in
  // time order, equal times in insertion order. Rows of unknown kinds are skipped.
  std::vector<ContextEvent> events(Date since, Date until,
                                   std::optional<ContextEvent::Kind> kind = std::nullopt,
                                   const std::optional<std::string>& subject = std::nullopt);
  std::int64_t eventCount();
  // Deletes the events before `olderThan`; how many were deleted (0 on failure).
  std::int64_t prune(Date olderThan);

  // The erasing operations also clear the erased rows out of the write-ahead log. True when
  // both the deletion and that checkpoint succeeded; false means the erase may not have
  // reached the disk in full (another connection was reading, or the statement failed).
  bool deleteEvents(std::string_view subject);
  // Deletes the events whose subject is the app, holds ":" + app + ":", or ends with
  // ":" + app. A subject that only begins with the app and ":" is kept.
  bool deleteEventsMentioning(std::string_view app);
  bool deleteAll();

  // All stored facts in ascending order of id; rows that do not read are skipped.
  std::vector<LearnedFact> facts();
  // Replaces all facts; throws StoreError (or the encoder's error) and keeps the old rows.
  void saveFacts(const std::vector<LearnedFact>& facts);

  // The stored JSON text of a named setting; nothing when missing or empty.
  std::optional<std::string> value(std::string_view key);
  // Stores the JSON text of a named setting; whether it was stored.
  bool set(std::string_view key, std::string_view json);
  // The same for the bare literals `true` and `false` (the pause switch).
  std::optional<bool> flag(std::string_view key);
  bool setFlag(std::string_view key, bool flag);

  // Narrows the database and its -wal and -shm files to owner-only; failures are ignored.
  void lockDownFiles();

  std::unique_lock<std::recursive_mutex> lock() const;
  const std::string& path() const { return path_; }
  // Where the file found at open was moved because it was not a database or was damaged;
  // nothing when it opened as it was.
  const std::optional<std::string>& movedAside() const { return movedAside_; }

 private:
  bool checkpoint();

  std::string path_;
  std::unique_ptr<sqlite::Connection> db_;
  std::optional<std::string> movedAside_;
};

}  // namespace kelvo
