/*
 * Interposes inotify_add_watch so that a callback can run just as a watch begins. Arming fills one
 * mutex-guarded slot with the file's identity and the callback; the wrapper makes the real call,
 * then empties the slot on a match.
 */
#include "support/WatchStarts.h"

#include <dlfcn.h>
#include <sys/inotify.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Files.h"

namespace kelvo::test {
namespace {

struct Armed {
  std::mutex mutex;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file;
  std::function<void()> then;
};

Armed& armed() {
  static Armed state;
  return state;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(const char* path) {
  const auto st = path != nullptr ? files::stat(path) : std::nullopt;
  if (!st) return std::nullopt;
  return std::pair{st->device, st->inode};
}

}  // namespace

void atNextWatchStart(const std::string& path, std::function<void()> then) {
  Armed& state = armed();
  std::lock_guard guard(state.mutex);
  state.file = identity(path.c_str());
  state.then = std::move(then);
}

}  // namespace kelvo::test

// Every watch this program begins passes here, on to the C library's own call.
extern "C" int inotify_add_watch(int fd, const char* name, std::uint32_t mask) noexcept {
  using Call = int (*)(int, const char*, std::uint32_t);
  static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "inotify_add_watch"));
  const int watch = next(fd, name, mask);
  std::function<void()> then;
  {
    auto& state = kelvo::test::armed();
    std::lock_guard guard(state.mutex);
    // Device and inode are compared, so another path to the same file matches; a file missing when
    // armed never does.
    if (watch >= 0 && state.then && state.file && state.file == kelvo::test::identity(name)) {
      then = std::exchange(state.then, nullptr);
    }
  }
  // Runs with the lock released, so the callback can arm the next one without deadlock.
  if (then) then();
  return watch;
}
