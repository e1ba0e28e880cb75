// Reading a regular file at an offset: an open, read-only descriptor of one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Files.h"

namespace kelvo::files {

class ReadOnlyFile {
 public:
  // Nothing when the path cannot be opened or is not a regular file. Never blocks on a
  // FIFO and never makes a terminal the controlling one.
  static std::optional<ReadOnlyFile> open(const std::string& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  std::optional<FileStat> stat() const;
  // Up to `maxBytes` bytes from `offset`; the empty text at the end of the file; nothing on
  // a read error. EINTR is retried.
  std::optional<std::string> readAt(std::uint64_t offset, std::size_t maxBytes) const;
  // The same into the caller's memory: the number of bytes read (0 at the end of the file),
  // nothing on a read error.
  std::optional<std::size_t> readInto(std::uint64_t offset, char* buffer,
                                      std::size_t maxBytes) const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kelvo::files
