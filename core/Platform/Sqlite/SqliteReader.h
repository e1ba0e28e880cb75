// A store's database file that this process only reads (kelvo-mcp's view of the desktop
// program's files), with one connection for a read, kept across reads while nothing was done to
// the file that it must not be held across (see `answered`).
//
// Before each read the file is looked for again: a link at the path is followed to the file
// beside which a writer keeps its side files, when no other user could have made it
// (`files::followTrustedLinks`); the connection is opened anew when the link leads elsewhere
// now. A file, folder, link or side file that is not the user's (`files::notTheUsers`) is not
// read: the read says which and why. A write-ahead-logged file with no -wal, -shm or -journal
// beside it (no writer has it open) is read as immutable, which creates, locks and writes nothing,
// and so reads a file in a folder the reader may not write to; such a connection is opened anew
// once a writer shows up or the file changes. A connection to a file that is no longer the one at
// the path (its device and inode, and SQLite's own look through its descriptor) is opened anew,
// or dropped when no file is there. Side files that a connection holds while none holds the file
// (another file was put at the path under its writer) are that other file's: the read is `busy`
// until the writer lets go of them, never the file paired with another's log.
//
// The file and its side files are never opened or closed outside SQLite: closing any descriptor
// of a file drops every lock this process holds on it, those of another connection to it in the
// same process included. What must be known of the file first (its header) is read through the
// descriptor SQLite holds.
//
// Used by one thread at a time (its owner's lock), and by the thread of its own that lets go of a
// kept connection between answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/FileWatch.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteTrouble.h"

namespace kelvo::sqlite {

class StoreReader {
 public:
  // `setup` runs on each connection opened, after its deadline is set and before its first
  // read (functions allowed, cache size …).
  explicit StoreReader(std::string path, std::function<void(Connection&)> setup = {});
  ~StoreReader();
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // The connection for the next read, opened or opened anew as the file now asks, with
  // `deadline` set; nothing, with what keeps the file from being read in `trouble` (`empty`
  // when there is no file, `unreadable` with the cause for one that is not the user's).
  Connection* connect(Deadline deadline, Diagnosis& trouble);
  // Why the store at `path` could not be opened, looked for where a trusted link there leads.
  static Diagnosis unopened(const std::string& path);

  // The connection open now, as it is; null when none.
  Connection* current() const {
    std::lock_guard guard(mutex_);
    return connection_.get();
  }
  // Whether it reads the file as immutable.
  bool immutable() const {
    std::lock_guard guard(mutex_);
    return connection_ && immutable_;
  }
  // Closes the connection; the next `connect` opens the file afresh.
  void close() {
    std::lock_guard guard(mutex_);
    answering_ = false;
    connection_.reset();
  }
  // Ends an answer. A connection that shares the file with its writers holds the file's lock and
  // its -shm between answers, so that a writer's close is not the file's last: SQLite would leave
  // the log beside the file, and a backup later renamed or copied over the file (the -wal left
  // alone) would be read with that log, its rows undone or its pages damaged. Such a connection is
  // kept only while a watch of the file's names (its own, its -wal's and its -shm's) tells, from
  // another thread, what would make it unsafe, and it lets go of it at once (or at the end of the
  // answer that runs then): the file written (a checkpoint, a copy over it) or its times set, a
  // file made, removed or renamed by one of those names, the log emptied (a store's checkpoint
  // before its close, with which it asks its readers to let go: see `Connection::closeAsLast`), or
  // the watch's queue lost. Where no such watch can be had, the
  // connection ends with each answer. An immutable connection holds neither and is kept: it is
  // looked over before each answer anyway.
  void answered();
  const std::string& path() const { return path_; }
  // How many connections it has opened so far: a new one may read a file other than the last.
  std::uint64_t opened() const { return opened_; }
  // Whether the connection opened last found, after its `setup`, the very commit the one before
  // it found after its own (`LogMark`): nothing was committed to the file in between, so what
  // the caller read through that one and kept is still the file's. False after an immutable
  // connection, or where either mark could not be read.
  bool sameCommitAsBefore() const { return sameCommit_; }

 private:
  // Whether what the watch has seen since its last look means letting go of a kept connection;
  // with `mutex_` held.
  bool watchSaysLetGo();
  // Watches the names of `file` (the folder it lies in) from a thread of its own, if not yet.
  void watch(const std::string& file);

  const std::string path_;
  const std::function<void(Connection&)> setup_;
  // Guards the connection, `answering_` and `letGo_` against the watch's thread.
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  bool answering_ = false;  // between `connect` and `answered`: the owner uses the connection
  bool letGo_ = false;      // the watch saw a reason to let go while the owner answered
  std::unique_ptr<files::NamesWatch> watch_;
  std::string watched_;  // the file whose names `watch_` watches
  std::thread watcher_;
  std::string file_;  // the file the connection reads: `path_`, or where a link there leads
  bool immutable_ = false;
  FileIdentity seen_{};  // the file as it was when opened immutable
  std::uint64_t opened_ = 0;
  std::optional<LogMark> mark_;  // the commit the connection open now found at its start
  bool sameCommit_ = false;
  // A change of the file after its log's last write (`Connection::fileChangedAfterLog`) that this
  // reader read the file past: the file's identity and the change's time.
  struct PassedChange {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    bool operator==(const PassedChange&) const = default;
  };
  std::optional<PassedChange> passed_;
};

}  // namespace kelvo::sqlite
