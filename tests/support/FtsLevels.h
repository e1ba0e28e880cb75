// The segments of each level of an FTS5 index, read from the structure record FTS5 keeps in its
// data table (row 10): how much merge work the index still owes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::test {

// Segments per level, level 0 first; empty when the record cannot be read.
inline std::vector<int> ftsSegmentsByLevel(sqlite::Connection& db, const std::string& table) {
  sqlite::Statement st(db, "SELECT block FROM \"" + table + "_data\" WHERE id = 10");
  if (!st.step()) return {};
  const auto blob = st.columnBlob(0);
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* end = p + blob.size();
  bool ok = true;
  // SQLite's varint: seven bits a byte, high bit set on all but the last; a ninth byte gives 8.
  auto varint = [&]() -> std::uint64_t {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
      if (p == end) {
        ok = false;
        return 0;
      }
      const unsigned char c = *p++;
      if (i == 8) return (v << 8) | c;
      v = (v << 7) | (c & 0x7f);
      if (!(c & 0x80)) return v;
    }
    return v;
  };
  if (end - p < 4) return {};
  p += 4;  // the configuration cookie
  // The second format (indexes that keep tombstones) marks itself and keeps more per segment.
  const unsigned char v2[] = {0xff, 0x00, 0x00, 0x01};
  const bool second = end - p >= 4 && std::equal(v2, v2 + 4, p);
  if (second) p += 4;
  const auto levels = varint();
  varint();  // segments in all
  varint();  // write counter
  std::vector<int> out;
  for (std::uint64_t level = 0; ok && level < levels; ++level) {
    varint();  // segments of an unfinished merge
    const auto segments = varint();
    for (std::uint64_t s = 0; ok && s < segments; ++s) {
      for (int field = 0; field < (second ? 8 : 3); ++field) varint();
    }
    out.push_back(static_cast<int>(segments));
  }
  if (!ok) return {};
  return out;
}

}  // namespace kelvo::test
