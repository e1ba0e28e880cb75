/*
 * Turns the kernel's inotify events into flags saying what was done since the last look. Both
 * watchers open a non-blocking descriptor when made, and `drain` empties it through `readQueued`,
 * setting flags in a fresh `Seen`. `NamesWatch` watches a folder and sorts events by entry name;
 * its second descriptor, an eventfd, lets `stop` wake a thread sleeping in `wait`. A step that
 * fails in a constructor leaves a negative number behind, which makes `watching` false.
 */
#include "Platform/FileWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace kelvo::files {
namespace {

// Reads every event queued on the watcher `fd` and hands each to `each` with the name it carries
// (empty for one of the watched file or folder itself); never waits.
void readQueued(int fd, const std::function<void(const inotify_event&, std::string_view)>& each) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more queued
    // Records vary in length: a 16-byte header with `len` 16 puts the next one 32 bytes on.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      // `len` counts the NUL padding after the name, so the name is cut at its first NUL.
      each(event, std::string_view(name, ::strnlen(name, event.len)));
    }
  }
}

}  // namespace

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
  readQueued(fd_, [&](const inotify_event& event, std::string_view) {
    // An overflow event carries the watch number -1, so it must be seen before the comparison
    // below drops it.
    if ((event.mask & IN_Q_OVERFLOW) != 0) seen.lost = true;
    if (event.wd != watch_) return;
    if ((event.mask & IN_MODIFY) != 0) seen.content = true;
    if ((event.mask & IN_ATTRIB) != 0) seen.attributes = true;
  });
  return seen;
}

NamesWatch::NamesWatch(const std::string& folder, std::vector<std::string> names)
    : names_(std::move(names)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  watch_ = ::inotify_add_watch(fd_, folder.c_str(),
                               IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR);
}

NamesWatch::~NamesWatch() {
  if (fd_ >= 0) ::close(fd_);
  if (stop_ >= 0) ::close(stop_);
}

NamesWatch::Seen NamesWatch::drain() {
  Seen seen;
  // Sized before the early return, so a caller may index by name even when nothing is watched.
  seen.names.resize(names_.size());
  if (!watching()) {
    seen.lost = true;
    return seen;
  }
  readQueued(fd_, [&](const inotify_event& event, std::string_view name) {
    // These concern the queue or the folder itself and carry no name, so they are tested before
    // nameless events are dropped.
    if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      seen.lost = true;
    }
    if (event.wd != watch_ || name.empty()) return;
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) return;
    Change& change = seen.names[static_cast<std::size_t>(found - names_.begin())];
    if ((event.mask & IN_MODIFY) != 0) change.modified = true;
    if ((event.mask & IN_CLOSE_WRITE) != 0) change.closed = true;
    if ((event.mask & IN_ATTRIB) != 0) change.attributes = true;
    if ((event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
      change.named = true;
    }
  });
  return seen;
}

bool NamesWatch::wait() {
  if (!watching()) return false;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Nothing reads the eventfd, so it stays readable after `stop` and wins over queued changes in
    // each later call.
    if ((fds[1].revents & POLLIN) != 0) return false;
    // The events stay queued: until `drain` takes them, another `wait` returns true at once.
    if ((fds[0].revents & POLLIN) != 0) return true;
  }
}

void NamesWatch::stop() {
  if (stop_ < 0) return;
  // An eventfd takes writes of eight bytes, added to its counter.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
}

}  // namespace kelvo::files
