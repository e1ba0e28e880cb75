// Pairing a shared workspace's displays with the attached ones, on displays built from the
// input bytes. The pairing must be one to one and in range, the counts as given, and making,
// matching and placing must never crash, whatever the sizes and positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Sharing/WorkspaceShape.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Mostly display-like numbers, sometimes raw doubles (NaN, infinities, huge values).
  double number() {
    uint8_t kind = byte();
    if (kind < 32 && at + sizeof(double) <= size) {
      double v;
      std::memcpy(&v, data + at, sizeof v);
      at += sizeof v;
      return v;
    }
    return static_cast<double>(whole());
  }
  int64_t whole() {
    const uint8_t hi = byte();
    const uint8_t lo = byte();
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const size_t sharedCount = in.byte() % 9;
  const size_t currentCount = in.byte() % 9;
  std::vector<kelvo::ShapeDisplay> shared;
  for (size_t i = 0; i < sharedCount; ++i) {
    uint8_t flags = in.byte();
    shared.push_back(
        {"S", (flags & 1) != 0, (flags & 2) != 0, in.whole(), in.whole(), in.whole(), in.whole()});
  }
  std::vector<kelvo::DisplayInfo> current;
  for (size_t i = 0; i < currentCount; ++i) {
    kelvo::DisplayInfo d;
    uint8_t flags = in.byte();
    d.id = static_cast<uint32_t>(i + 1);
    d.serial = in.byte();
    d.isBuiltin = (flags & 1) != 0;
    d.isMain = (flags & 2) != 0;
    d.frame = {in.number(), in.number(), in.number(), in.number()};
    d.visibleFrame = {in.number(), in.number(), in.number(), in.number()};
    current.push_back(d);
  }
  auto m = kelvo::WorkspaceShape::match(shared, current);
  if (m.sharedCount != static_cast<int64_t>(sharedCount)) std::abort();
  if (m.currentCount != static_cast<int64_t>(current.size() < 6 ? current.size() : 6)) std::abort();
  std::set<int64_t> taken;
  for (auto [s, c] : m.mapping) {
    if (s < 0 || s >= m.sharedCount || c < 0 || c >= m.currentCount) std::abort();
    if (!taken.insert(c).second) std::abort();
  }
  (void)m.summary();

  kelvo::Workspace w;
  w.displays = current;
  for (size_t i = 0; i < 4; ++i) {
    w.windows.push_back(
        {"b", "A", "", {in.number(), in.number(), in.number(), in.number()}, std::nullopt, 0});
  }
  auto sw = kelvo::WorkspaceShape::make(w);
  for (const auto& win : sw.windows) {
    if (!(win.x >= -0.5 && win.x <= 1.5 && win.width >= 0.01 && win.width <= 2)) std::abort();
  }
  sw.displays = shared;
  auto placed = kelvo::WorkspaceShape::instantiate(sw, current, 0);
  if (placed.workspace.parts.displays) std::abort();
  return 0;
}
