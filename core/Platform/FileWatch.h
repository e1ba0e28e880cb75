// FileWatch: what was done to one file since the last look, told by the kernel (inotify), without
// waiting. For a store that must tell another program writing its file's content (a backup copied
// over it in place) from a change of its times or mode alone (a `touch`, a `chmod`, a backup tool
// setting times), which leaves the content as it was.
//
// The watch follows the file (its inode), not the name: a file renamed over the path is another
// file, and needs a watch of its own. Writes of this process count as any other's.
//
// Owned by one thread at a time (its owner's lock).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvo::files {

class FileWatch {
 public:
  // Watches the file at `path` (a link followed). One that cannot be watched (no such file, the
  // system's limit of watches reached) watches nothing: `watching` is false.
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool watching() const { return watch_ >= 0; }

  // What the kernel reported since the last look.
  struct Seen {
    bool content = false;     // written or cut (a truncating open among them)
    bool attributes = false;  // times, mode or owner changed, and nothing else
    bool lost = false;        // the kernel's queue overflowed: anything may have happened
    bool operator==(const Seen&) const = default;
  };
  // Reads what is queued and forgets it; never waits.
  Seen drain();

 private:
  int fd_ = -1;
  int watch_ = -1;
};

// NamesWatch: what was done to a few names of one folder since the last look: to the files by those
// names and to the names themselves (a file made, removed, or renamed to or from one). Unlike
// `FileWatch` it follows the names, so a file renamed over one is seen. A thread may wait for the
// next change while another looks; `drain` and `wait` are safe on two threads, one each.
class NamesWatch {
 public:
  // Watches `names` in `folder`. One that cannot be watched (the system's limit of watches or of
  // watchers reached) watches nothing: `watching` is false.
  NamesWatch(const std::string& folder, std::vector<std::string> names);
  ~NamesWatch();
  NamesWatch(const NamesWatch&) = delete;
  NamesWatch& operator=(const NamesWatch&) = delete;

  bool watching() const { return watch_ >= 0 && stop_ >= 0; }

  struct Change {
    bool modified = false;    // written or cut
    bool closed = false;      // a descriptor opened for writing was closed
    bool attributes = false;  // times, mode or owner changed
    bool named = false;       // made, removed, or renamed to or from the name
  };
  struct Seen {
    std::vector<Change> names;  // by the order of the names given
    bool lost = false;  // the queue overflowed or the folder went: anything may have happened
  };
  // Reads what is queued and forgets it; never waits.
  Seen drain();
  // Waits until a change is queued (true) or `stop` was called (false, from then on at once).
  bool wait();
  void stop();

 private:
  std::vector<std::string> names_;
  int fd_ = -1;
  int watch_ = -1;
  int stop_ = -1;
};

}  // namespace kelvo::files
