/*
 * Opens, checks, maps and closes a file, leaving an object that owns one mapping. A null data_
 * means it owns nothing, which is how moved-from objects avoid a second munmap.
 */
#include "Platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::files {

std::optional<MappedFile> MappedFile::open(const std::string& path, std::uint64_t maxBytes) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, since the file type is
    // known only after fstat.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct ::stat st {};
  // The size must be positive before the cast to unsigned, and mmap refuses a zero length.
  const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                      static_cast<std::uint64_t>(st.st_size) <= maxBytes;
  void* data = MAP_FAILED;
  if (usable) {
    data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);  // the mapping keeps the file's pages; the descriptor is not needed
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(data, static_cast<std::size_t>(st.st_size));
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace kelvo::files
