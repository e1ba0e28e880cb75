// Items of a size that spreads a memory file over many pages, for tests that damage or lock the
// file under a store's reads.
#pragma once

#include <string>

#include "Memory/MemoryStore.h"

namespace kelvo::test {

// Items "k1" … "k<count>", each body 2,000 bytes of one letter.
inline void addSpreadItems(MemoryStore& store, int count) {
  for (int n = 1; n <= count; ++n) {
    MemoryItem item;
    item.key = "k" + std::to_string(n);
    item.title = "title " + std::to_string(n);
    item.body = std::string(2000, static_cast<char>('a' + n % 26));
    item.createdAt = 1.7e9 + n;
    store.upsert(item);
  }
}

}  // namespace kelvo::test
