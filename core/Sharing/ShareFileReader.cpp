/*
 * Translates the outcome of `files::readBounded` into either the file's bytes or a `Failure`, so
 * callers need not know the platform's own failure values.
 */
#include "Sharing/ShareFileReader.h"

namespace kelvo::ShareFileReader {

Result read(const std::string& path, std::uint64_t maxBytes, bool followSymlinks) {
  auto r = files::readBounded(path, maxBytes, followSymlinks);
  if (r.bytes) return std::move(*r.bytes);
  switch (r.failure) {
    case files::ReadFailure::notRegularFile:
      return Failure::notRegularFile;
    case files::ReadFailure::tooLarge:
      return Failure::tooLarge;
    case files::ReadFailure::unreadable:
      break;
  }
  return Failure::unreadable;
}

}  // namespace kelvo::ShareFileReader
