// The system's refusal of a write for want of room, as SQLite's file layer meets it: ENOSPC once
// the disk is full, EDQUOT once the user's quota is (a quota no free-space figure shows). It
// meets every way SQLite's unix files take room: their writes, and `posix_fallocate` where the
// SQLite in use allocates with it (room claimed ahead with the writes of one byte a block
// otherwise).
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::test {

// While it lives, each write SQLite's file layer makes to a file fails with `error` when
// `refuses(fd, offset, bytes)` says so (every write when it is absent); the others are made.
// One at a time.
class FailingWrites {
 public:
  using Refuses = std::function<bool(int fd, off_t offset, std::size_t bytes)>;

  explicit FailingWrites(int error, Refuses refuses = {}) : vfs_(sqlite3_vfs_find("unix")) {
    error_ = error;
    refuses_ = std::move(refuses);
    refused_ = 0;
    for (auto& call : calls_) {
      call.original = vfs_->xGetSystemCall(vfs_, call.name);
      if (call.original != nullptr) vfs_->xSetSystemCall(vfs_, call.name, call.failing);
    }
    write_ = reinterpret_cast<WriteCall>(calls_[0].original);
    pwrite_ = reinterpret_cast<PwriteCall>(calls_[1].original);
    pwrite64_ = reinterpret_cast<Pwrite64Call>(calls_[2].original);
    fallocate_ = reinterpret_cast<FallocateCall>(calls_[3].original);
  }
  ~FailingWrites() {
    for (const auto& call : calls_) vfs_->xSetSystemCall(vfs_, call.name, nullptr);
    refuses_ = {};
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  // The writes it failed so far.
  static int refused() { return refused_; }

  // A quota of `budget` bytes (as it stands at each write) over the files of `folder`: a write
  // that would take them past it is refused. A disk so full that no file may grow is the quota
  // of the bytes its files take now.
  static Refuses quota(std::string folder, const std::uintmax_t& budget) {
    return [folder = std::move(folder), &budget](int fd, off_t offset, std::size_t bytes) {
      struct ::stat st {};
      if (::fstat(fd, &st) != 0) return false;
      const auto end = static_cast<std::uintmax_t>(offset) + bytes;
      const auto size = static_cast<std::uintmax_t>(st.st_size);
      if (end <= size) return false;
      return used(folder) + (end - size) > budget;
    };
  }

  // The bytes the files of `folder` take, as a quota over it counts them.
  static std::uintmax_t used(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::error_code ec;
      if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
    }
    return bytes;
  }

  // A write-ahead log that cannot grow past `bytes`: a write to a "-wal" file beyond them is
  // refused, and every other write made.
  static Refuses logBeyond(std::uintmax_t bytes) {
    return [bytes](int fd, off_t offset, std::size_t size) {
      char path[4096];
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
      if (n <= 0) return false;
      const std::string name(path, static_cast<std::size_t>(n));
      return name.ends_with("-wal") && static_cast<std::uintmax_t>(offset) + size > bytes;
    };
  }

 private:
  using WriteCall = ssize_t (*)(int, const void*, std::size_t);
  using PwriteCall = ssize_t (*)(int, const void*, std::size_t, off_t);
  using Pwrite64Call = ssize_t (*)(int, const void*, std::size_t, off64_t);
  using FallocateCall = int (*)(int, off_t, off_t);

  static bool refuse(int fd, off_t offset, std::size_t bytes) {
    if (refuses_ && !refuses_(fd, offset, bytes)) return false;
    ++refused_;
    errno = error_;
    return true;
  }
  static ssize_t failWrite(int fd, const void* data, std::size_t bytes) {
    if (refuse(fd, ::lseek(fd, 0, SEEK_CUR), bytes)) return -1;
    return write_(fd, data, bytes);
  }
  static ssize_t failPwrite(int fd, const void* data, std::size_t bytes, off_t offset) {
    if (refuse(fd, offset, bytes)) return -1;
    return pwrite_(fd, data, bytes, offset);
  }
  static ssize_t failPwrite64(int fd, const void* data, std::size_t bytes, off64_t offset) {
    if (refuse(fd, static_cast<off_t>(offset), bytes)) return -1;
    return pwrite64_(fd, data, bytes, offset);
  }
  // posix_fallocate tells its error by its result, not errno.
  static int failFallocate(int fd, off_t offset, off_t bytes) {
    if (refuse(fd, offset, static_cast<std::size_t>(bytes))) return error_;
    return fallocate_(fd, offset, bytes);
  }

  struct Call {
    const char* name;
    sqlite3_syscall_ptr failing;
    sqlite3_syscall_ptr original = nullptr;
  };

  static inline int error_ = 0;
  static inline int refused_ = 0;
  static inline Refuses refuses_;
  static inline WriteCall write_ = nullptr;
  static inline PwriteCall pwrite_ = nullptr;
  static inline Pwrite64Call pwrite64_ = nullptr;
  static inline FallocateCall fallocate_ = nullptr;
  sqlite3_vfs* vfs_;
  std::vector<Call> calls_ = {
      {"write", reinterpret_cast<sqlite3_syscall_ptr>(&FailingWrites::failWrite)},
      {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&FailingWrites::failPwrite)},
      {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&FailingWrites::failPwrite64)},
      {"fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&FailingWrites::failFallocate)},
  };
};

}  // namespace kelvo::test
