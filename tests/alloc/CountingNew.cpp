/*
 * Replaces the global allocation functions so that each plain or nothrow operator new, single or
 * array, adds one to a shared counter and takes its memory from malloc, while the matching deletes
 * hand it back to free.
 */
#include "CountingNew.h"

#include <cstdlib>
#include <new>

namespace kelvo::test {
std::atomic<long> allocationCount{0};
}  // namespace kelvo::test

void* operator new(std::size_t size) {
  kelvo::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would read as a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  // The single-object form does the counting; adding one here too would count an array twice.
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  kelvo::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
