#include "Platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace kelvo::memory {

void preferLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t block = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * block) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + block - 1) & ~(block - 1);
  const std::uintptr_t last = (begin + bytes) & ~(block - 1);
  if (last <= first) return;
  // A refusal (no large-page support in the kernel) leaves the memory as it was.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kelvo::memory
