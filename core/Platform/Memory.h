// Memory hints for the few large lists and texts the core fills in one go (a month of context
// events, the timeline segments cut from them, a store's file, a converted table).
//
// On Linux, memory fresh from the system is mapped one 4 KiB page at a time, each on its
// first write and each through a page fault; a list of tens of megabytes costs thousands of
// faults, and under virtualisation every one of them is dear. Backing such a buffer with
// 2 MiB pages cuts that to a few dozen. These are hints only: on a system without large pages,
// or for a buffer too small to hold one, nothing changes. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvo::memory {

// Asks for large pages behind the whole 2 MiB blocks inside [data, data + bytes), for the
// parts of it not yet written. Never fails; a buffer under 4 MiB is left alone.
void preferLargePages(void* data, std::size_t bytes);

// Reserves room for `count` elements in the empty list `list` and asks for large pages
// behind that room before anything is written to it.
template <class T>
void reserveLarge(std::vector<T>& list, std::size_t count) {
  list.reserve(count);
  preferLargePages(list.data(), list.capacity() * sizeof(T));
}

// The same for a text about to be written, room for `bytes` bytes in all; what it already
// holds is kept.
inline void reserveLarge(std::string& text, std::size_t bytes) {
  text.reserve(bytes);
  preferLargePages(text.data(), text.capacity());
}

}  // namespace kelvo::memory
