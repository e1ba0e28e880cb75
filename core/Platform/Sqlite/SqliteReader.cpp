#include "Platform/Sqlite/SqliteReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Files.h"

namespace kelvo::sqlite {
namespace {

bool anySideFile(const std::string& path) {
  for (const auto& side : sideFiles(path)) {
    if (files::linkStat(side)) return true;
  }
  return false;
}

// Why the store at `path` is not the user's to read: it, its folder, a link at its path, or a
// side file beside the file it leads to belongs to another user or can be changed by one.
// `resolved` is where `files::followTrustedLinks` found the path to lead, looked up once by the
// caller, which needs it too.
std::optional<std::string> notTheUsers(const std::string& path,
                                       const std::optional<std::string>& resolved) {
  if (auto why = files::notTheUsers(path, resolved)) return why;
  const std::string file = resolved.value_or(path);
  for (const auto& side : sideFiles(file)) {
    const auto facts = files::linkStat(side);
    if (!facts) continue;
    if (auto why = files::othersCanChange(*facts, ::geteuid(), files::Root::counts)) {
      return files::saidOf(files::lastPathComponent(side), *why);
    }
  }
  return std::nullopt;
}

// Which of `file` and its -shm some connection (of any process, this one's included) holds, as
// the kernel lists the locks; nothing where the system does not tell. A connection to a
// write-ahead-logged file keeps both locked for as long as it is open.
struct Held {
  bool file = false;
  bool index = false;
};
std::optional<Held> heldOf(const std::string& file) {
  struct ::stat db {
  }, shm{};
  if (::stat(file.c_str(), &db) != 0 || ::stat((file + "-shm").c_str(), &shm) != 0) {
    return std::nullopt;
  }
  const auto locked = lockedFiles();
  if (!locked) return std::nullopt;
  auto held = [&](const struct ::stat& st) {
    return locked->count(
               {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}) != 0;
  };
  return Held{held(db), held(shm)};
}

// Whether the side files beside the file are another file's (`held` of it): a connection holds
// the -shm, and none holds the file. So it is while a writer holds a file that another was
// renamed over (a backup put back by hand): the log by the path's name is that file's, and read
// with the one at the path it would undo its rows or find its pages damaged. Such a file is read
// once its writer has let go of the log (at its next statement, or its close).
bool sideFilesOfAnother(const std::optional<Held>& held) {
  return held && held->index && !held->file;
}

}  // namespace

StoreReader::StoreReader(std::string path, std::function<void(Connection&)> setup)
    : path_(std::move(path)), setup_(std::move(setup)) {}

StoreReader::~StoreReader() {
  if (watch_) watch_->stop();
  if (watcher_.joinable()) watcher_.join();
}

bool StoreReader::watchSaysLetGo() {
  if (!watch_ || watched_ != file_) return true;
  const files::NamesWatch::Seen seen = watch_->drain();
  if (seen.lost) return true;
  const auto& file = seen.names[0];
  const auto& log = seen.names[1];
  const auto& index = seen.names[2];
  // The file is written only by a checkpoint or by another program (a backup copied over it), and
  // a writer that opened it for writing closes it with its connection.
  if (file.modified || file.closed || file.attributes || file.named) return true;
  // The side files' attributes are left alone: SQLite, run by root, gives them their file's owner
  // each time a connection opens them, this one's included.
  if (log.named || index.named) return true;
  // Emptied: a writer's checkpoint that copied all of it back, as a store's close makes one to ask
  // its readers to let go (`Connection::closeAsLast`).
  if (log.modified) {
    const auto now = fileIdentity(file_ + "-wal");
    if (!now || now->size == 0) return true;
  }
  return false;
}

void StoreReader::watch(const std::string& file) {
  if (watch_) return;
  const std::string name = files::lastPathComponent(file);
  const std::string folder = files::parentPath(file);
  auto watch = std::make_unique<files::NamesWatch>(
      folder.empty() ? "." : folder, std::vector<std::string>{name, name + "-wal", name + "-shm"});
  if (!watch->watching()) return;
  watch_ = std::move(watch);
  watched_ = file;
  try {
    watcher_ = std::thread([this] {
      while (watch_->wait()) {
        std::lock_guard guard(mutex_);
        if (!connection_ || immutable_) {
          watch_->drain();
        } else if (watchSaysLetGo()) {
          // In an answer, its end lets go.
          if (answering_) {
            letGo_ = true;
          } else {
            connection_.reset();
          }
        }
      }
    });
  } catch (const std::system_error&) {
    // No thread: a shared connection ends with each answer.
    watch_.reset();
    watched_.clear();
  }
}

void StoreReader::answered() {
  std::lock_guard guard(mutex_);
  answering_ = false;
  const bool letGo = std::exchange(letGo_, false);
  if (!connection_ || immutable_) return;
  if (letGo || watchSaysLetGo()) connection_.reset();
}

Diagnosis StoreReader::unopened(const std::string& path) {
  const std::optional<std::string> file = files::followTrustedLinks(path);
  if (auto why = notTheUsers(path, file)) return {Trouble::unreadable, *why};
  if (!file) return {Trouble::unreadable, files::lastPathComponent(path) + " can't be followed"};
  return diagnoseUnopened(*file);
}

Connection* StoreReader::connect(Deadline deadline, Diagnosis& trouble) {
  std::lock_guard guard(mutex_);
  // A shared connection kept since the last answer goes where the watch saw a reason. Within an
  // answer it stays: the owner may have read through it what the rest of the answer must match,
  // and the answer's end lets go.
  const bool answerBegins = !std::exchange(answering_, true);
  if (answerBegins && connection_ && !immutable_ &&
      (std::exchange(letGo_, false) || watchSaysLetGo())) {
    connection_.reset();
  }
  if (answerBegins) letGo_ = false;
  const std::optional<std::string> file = files::followTrustedLinks(path_);
  // What another user could have put there is theirs, not the user's data: it is not read.
  if (auto why = notTheUsers(path_, file)) {
    connection_.reset();
    trouble = Diagnosis{Trouble::unreadable, *why};
    return nullptr;
  }
  if (connection_ && file != file_) connection_.reset();
  if (!file) {
    // A link the user made that goes round in a circle, or one changed since the look above.
    trouble =
        Diagnosis{Trouble::unreadable, files::lastPathComponent(path_) + " can't be followed"};
    return nullptr;
  }
  // An immutable connection trusts that nobody writes the file. A side file means a writer
  // has come (its rows are read live from now on), and a changed identity means the file was
  // written or replaced since it was opened.
  if (connection_ && immutable_ && (anySideFile(*file) || fileIdentity(*file) != seen_)) {
    connection_.reset();
  }
  // A file replaced or removed while a writer holds it stays readable through the connection
  // that holds it, with rows the file at the path no longer has: the file at the path is read.
  if (connection_ && !immutable_) {
    const auto now = fileIdentity(*file);
    if (!now || now->device != seen_.device || now->inode != seen_.inode ||
        connection_->fileMoved()) {
      connection_.reset();
    }
  }
  if (!connection_) {
    // Only a regular file is opened: a FIFO or a folder in its place would block or mislead.
    const auto identity = fileIdentity(*file);
    if (!identity) {
      trouble = diagnoseUnopened(path_);
      return nullptr;
    }
    const auto held = heldOf(*file);
    if (sideFilesOfAnother(held)) {
      trouble = Diagnosis{Trouble::busy, {}};
      return nullptr;
    }
    // Opening reads nothing: the header is then read through SQLite's own descriptor.
    auto opened = Connection::openReadOnly(*file, Origin::own, Sharing::shared);
    // SQLite makes -wal and -shm when it reads a WAL database that no one has open, and cannot
    // read it at all in a folder it may not write to; immutable needs neither. The connection
    // that looked is closed by SQLite, which keeps the descriptor while this process holds a
    // lock on the file.
    const bool immutable = opened && opened->headerSaysWAL() && !anySideFile(*file);
    if (immutable) opened = Connection::openReadOnly(*file, Origin::own, Sharing::immutable);
    if (!opened) {
      trouble = diagnoseUnopened(*file);
      return nullptr;
    }
    if (!immutable) {
      // Watched from before its first read: what was done to the file earlier is read anyway.
      watch(*file);
      if (watch_) watch_->drain();
    }
    connection_ = std::move(opened);
    // Renamed to the path since the last read: the file read then was another.
    const bool renamedHere =
        opened_ > 0 && (seen_.device != identity->device || seen_.inode != identity->inode);
    ++opened_;
    file_ = *file;
    immutable_ = immutable;
    seen_ = *identity;
    connection_->setDeadline(deadline);
    if (setup_) setup_(*connection_);
    // Taken after the setup: what that read of the file is still the file's when the next
    // connection's mark is the same.
    std::optional<LogMark> mark = immutable ? std::nullopt : connection_->logMark();
    // A file written over in place under its writer (a backup copied over it) is read with the
    // log only once the writer has told such a copy from a mere touch, before its next statement.
    // A change this reader read past before is the same change again. One that came with a file
    // renamed here since the last read, the file and its -shm held together by a writer, is the
    // rename's: that writer opened the log with that file, and no copy over it is to be judged.
    if (const auto changed = immutable ? std::nullopt : connection_->fileChangedAfterLog()) {
      const PassedChange change{identity->device, identity->inode, *changed};
      const bool pairHeld = held && held->file && held->index;
      if (passed_ != change && !(renamedHere && pairHeld)) {
        connection_.reset();
        trouble = Diagnosis{Trouble::busy, {}};
        return nullptr;
      }
      passed_ = change;
    }
    sameCommit_ = mark && mark_ && *mark == *mark_;
    mark_ = std::move(mark);
    return connection_.get();
  }
  connection_->setDeadline(deadline);
  return connection_.get();
}

}  // namespace kelvo::sqlite
