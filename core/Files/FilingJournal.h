// The filing journal: every download the assistant filed, so that a filing can be undone, and
// the inode numbers of the downloads already handled, so that none is handled twice.
//
// `FilingRecord` and `FilingJournal` are plain values owned by the desktop program, which
// serialises their use. `FilingJournalFile` owns the journal's file (compact JSON, dates as
// ISO 8601 text in UTC with whole seconds); its `load` and `save` do blocking file work on the
// caller's thread, and the caller serialises them.
//
// Inode numbers are bare numbers, as the stored form has them. Linux hands a freed inode
// number to the next new file at once, so a new download may carry the number of one handled
// earlier and be skipped as handled; the desktop program can pair the number with what else it
// knows of the file before it trusts `isHandled`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/DownloadFiles.h"
#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Platform/Uuid.h"

namespace kelvo {

struct FilingRecord {
  uuid::Uuid id;
  DownloadKind kind = DownloadKind::other;
  std::string originalPath;
  std::string filedPath;
  std::uint64_t inode = 0;  // 0 when the desktop program has none
  Date at = 0;
  bool undone = false;
  std::optional<std::string> client;
  std::optional<std::vector<std::string>> createdFolders;  // outermost first

  FilingRecord() = default;
  FilingRecord(uuid::Uuid id, DownloadKind kind, std::string originalPath, std::string filedPath,
               std::uint64_t inode, Date at, bool undone,
               std::optional<std::string> client = std::nullopt,
               std::optional<std::vector<std::string>> createdFolders = std::nullopt)
      : id(id),
        kind(kind),
        originalPath(std::move(originalPath)),
        filedPath(std::move(filedPath)),
        inode(inode),
        at(at),
        undone(undone),
        client(std::move(client)),
        createdFolders(std::move(createdFolders)) {}

  bool operator==(const FilingRecord&) const = default;
};

struct FilingJournal {
  static constexpr std::size_t recordLimit = 300;
  static constexpr std::size_t handledLimit = 2000;

  std::vector<FilingRecord> records;   // newest first
  std::vector<std::uint64_t> handled;  // oldest first

  FilingJournal() = default;
  FilingJournal(std::vector<FilingRecord> records, std::vector<std::uint64_t> handled)
      : records(std::move(records)), handled(std::move(handled)) {}

  // Whether the inode was handled before; never for 0.
  bool isHandled(std::uint64_t inode) const;
  // Remembers an inode (0 and numbers already there are ignored), forgetting the oldest beyond
  // `handledLimit`.
  void markHandled(std::uint64_t inode);
  // Puts the record first, forgets the oldest beyond `recordLimit` (undone or not), and
  // remembers its inode.
  void add(FilingRecord record);
  // Marks the first record with this id undone; its inode stays handled.
  void markUndone(const uuid::Uuid& id);
  // The records filed at or after `since` and not undone, newest first.
  std::vector<FilingRecord> filed(Date since) const;

  // Where an undone download goes back to: its original path when `exists` says it is free,
  // else the first free "-2", "-3" ... name beside it.
  static std::string undoTarget(const FilingRecord& record,
                                const std::function<bool(const std::string&)>& exists);

  // The stored form: {"records": [...], "handled": [...]}, both keys required; a record that
  // does not decode, or an inode that is not a whole number from 0 to 2^64 - 1, makes the
  // whole text undecodable. Nothing from `encoded` when a date is not finite.
  std::optional<std::string> encoded() const;
  static std::optional<FilingJournal> decode(std::string_view json);

  bool operator==(const FilingJournal&) const = default;
};

// The journal's file. A file that is there but does not decode (or is larger than `maxBytes`)
// loads as the empty journal and is moved aside to "<name>.corrupt-<UTC time>" before the next
// save writes; anything that is not a regular file loads as empty and stays where it is (a
// FIFO is replaced by the first save; a folder makes every save fail). A missing folder is
// made with mode 0700 and the file is written atomically with mode 0600.
class FilingJournalFile {
 public:
  static constexpr std::uint64_t maxBytes = 16u << 20;

  // Throws `files::FileInUseError` when another process has this journal open. `now` (seconds
  // since 1970) names the aside copy of an unreadable file; the system clock when not given.
  explicit FilingJournalFile(std::string url, files::OrderedFile::Clock now = {});
  FilingJournalFile(const FilingJournalFile&) = delete;
  FilingJournalFile& operator=(const FilingJournalFile&) = delete;

  const std::string& url() const { return url_; }

  // The stored journal, or the empty one when there is none that can be read.
  FilingJournal load();
  // Whether the journal reached the disk. False when it cannot be encoded or would be larger
  // than `maxBytes`, when an unreadable file could not be moved aside (then nothing is
  // written), or when the folder or the file cannot be written.
  bool save(const FilingJournal& journal);

 private:
  std::string url_;
  files::OrderedFile file_;
  bool checked_ = false;  // whether what is on the disk was looked at since this opened
};

}  // namespace kelvo
