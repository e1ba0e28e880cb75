#include "Platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace kelvo::files {

FileWatch::FileWatch(const std::string& path) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // A copy writes (IN_MODIFY, which a truncating open gives too); a touch opens for writing and
  // closes without writing (IN_CLOSE_WRITE then says nothing of the content), and sets times.
  watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_MODIFY | IN_ATTRIB);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

FileWatch::Seen FileWatch::drain() {
  Seen seen;
  if (!watching()) return seen;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) seen.lost = true;
      if (event.wd != watch_) continue;
      if ((event.mask & IN_MODIFY) != 0) seen.content = true;
      if ((event.mask & IN_ATTRIB) != 0) seen.attributes = true;
    }
  }
  return seen;
}

}  // namespace kelvo::files
