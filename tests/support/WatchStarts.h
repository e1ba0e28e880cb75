// The moment a watch of a file begins: the kernel reports the file's changes from there on, and the
// code that asked for the watch has looked at nothing yet. A test makes another process act in that
// moment, as a stall of the watching thread lets it on a loaded machine.
#pragma once

#include <functional>
#include <string>

namespace kelvo::test {

// The next watch (inotify) a thread of this process begins of the file at `path` runs `then` once,
// right after the kernel began it and before the call that asked for it returns. Called again, it
// replaces what was set and not yet run; `then` must not throw.
void atNextWatchStart(const std::string& path, std::function<void()> then);

}  // namespace kelvo::test
