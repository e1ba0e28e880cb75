/*
 * Owns one descriptor of a regular file and reads from it by explicit offset. Because `pread`
 * leaves the descriptor's position alone, reads do not depend on one another's order.
 */
#include "Platform/FileReader.h"

#include "Platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::files {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // Handing the descriptor over before the checks lets the destructor close it when they refuse
  // the file.
  ReadOnlyFile file(fd);
  struct ::stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileStat> ReadOnlyFile::stat() const {
  return files::stat(fd_);
}

std::optional<std::string> ReadOnlyFile::readAt(std::uint64_t offset, std::size_t maxBytes) const {
  std::string buffer(maxBytes, '\0');
  // A read may bring fewer bytes than asked for, so the buffer is cut to the count received.
  auto got = readInto(offset, buffer.data(), maxBytes);
  if (!got) return std::nullopt;
  buffer.resize(*got);
  return buffer;
}

std::optional<std::size_t> ReadOnlyFile::readInto(std::uint64_t offset, char* buffer,
                                                  std::size_t maxBytes) const {
  // `off_t` is signed; a larger offset would turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  ssize_t got = -1;
  do {
    got = ::pread(fd_, buffer, maxBytes, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  return static_cast<std::size_t>(got);
}

}  // namespace kelvo::files
