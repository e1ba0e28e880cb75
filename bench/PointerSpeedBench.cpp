// The desktop program feeds every pointer event of an edge drag to `PointerSpeed` and reads
// the speed at once, so both must be cheap and never touch the heap. The replaced global
// allocation functions below count the allocations of the thread that runs the benchmark; the
// "heap_allocations" counter must read 0. The count is per thread because these functions serve
// the whole benchmark program: one shared counter would make every multi-threaded benchmark in
// it fight over a single cache line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "WindowLayoutExtras/WindowDrag.h"

namespace {

thread_local long long allocations = 0;

void* allocate(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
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

namespace {

void BM_PointerSpeedAddAndSpeed(benchmark::State& state) {
  kelvo::PointerSpeed sampler;
  double t = 0;
  double x = 0;
  long long before = allocations;
  for (auto _ : state) {
    // One event every 4 ms: the buffer stays full, so each add also drops the oldest.
    t += 0.004;
    x += 1.5;
    sampler.add({x, x * 0.5}, t);
    benchmark::DoNotOptimize(sampler.speed(t));
  }
  state.counters["heap_allocations"] = static_cast<double>(allocations - before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerSpeedAddAndSpeed);

}  // namespace
