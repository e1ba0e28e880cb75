// The checks that a path allocates nothing count every call of the global operator new, which
// CountingNew.cpp replaces for the whole program: they run in their own executable, apart from
// kelvo_tests.
#pragma once

#include <atomic>

namespace kelvo::test {

// Calls of the global operator new (all forms) since the program started.
extern std::atomic<long> allocationCount;

inline long allocations() {
  return allocationCount.load(std::memory_order_relaxed);
}

}  // namespace kelvo::test
