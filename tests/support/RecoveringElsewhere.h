// Another process in the middle of rebuilding the log index of write-ahead-logged files, as the
// first process to open a file after a crash does: every read of those files by this process
// meets a lock held elsewhere (SQLITE_BUSY_RECOVERY) and, its busy wait over, is cut short. For
// the tests of reads that must say so rather than answer "nothing".
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo::test {

// A child that holds, in the -shm of each of `paths` (a file some connection of this process has
// open in write-ahead-log mode), the locks a rebuild of the index holds (the write, checkpoint
// and recovery locks: bytes 120 to 122), with the index's header cleared as a crashed writer
// leaves it. Readers wait their busy time, then fail busy; their file is untouched, and the next
// read once the child is killed rebuilds the index from the log. Null when it could not start.
inline std::unique_ptr<ForkedWorker> recoveringElsewhere(const std::vector<std::string>& paths) {
  auto worker = std::make_unique<ForkedWorker>([paths](const std::function<void()>& ready) {
    for (const std::string& path : paths) {
      const int fd = ::open((path + "-shm").c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return 2;
      struct ::flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 120;
      lock.l_len = 3;
      if (::fcntl(fd, F_SETLK, &lock) != 0) return 3;
      // The first copy of the header no longer matches the second: the index needs rebuilding.
      const char zeros[48] = {};
      if (::pwrite(fd, zeros, sizeof zeros, 0) != static_cast<ssize_t>(sizeof zeros)) return 4;
    }
    ready();
    for (;;) ::pause();
  });
  if (!worker->ready()) return nullptr;
  return worker;
}

// While it lives, SQLite's own busy wait (a read's: writes wait through `Connection`'s handler)
// passes at once, each sleep it asks counted as slept, so a read that a lock held elsewhere cuts
// short is cut short without the test waiting its two seconds. Every file layer registered by
// then that sleeps as SQLite's unix files do (the stores' own among them) is changed. `sleeps`
// counts the sleeps asked.
class InstantReadWaits {
 public:
  InstantReadWaits() {
    sleeps_ = 0;
    const auto sleep = sqlite3_vfs_find("unix")->xSleep;
    for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs != nullptr; vfs = vfs->pNext) {
      if (vfs->xSleep != sleep) continue;
      changed_.push_back({vfs, sleep});
      vfs->xSleep = [](sqlite3_vfs*, int microseconds) {
        ++sleeps_;
        return microseconds;
      };
    }
  }
  ~InstantReadWaits() {
    for (const auto& [vfs, sleep] : changed_) vfs->xSleep = sleep;
  }
  InstantReadWaits(const InstantReadWaits&) = delete;
  InstantReadWaits& operator=(const InstantReadWaits&) = delete;
  static long sleeps() { return sleeps_; }

 private:
  std::vector<std::pair<sqlite3_vfs*, int (*)(sqlite3_vfs*, int)>> changed_;
  static inline std::atomic<long> sleeps_{0};
};

}  // namespace kelvo::test
