// Cost of saving and shrinking a 5K screenshot (5120 × 2880): encoding in each capture
// format and the high-quality downscale to half size.
#include <benchmark/benchmark.h>

#include "Capture/ImageFormats.h"
#include "Platform/Image.h"

namespace {

using namespace kelvo;

// Screenshot-like content: flat panels, text-like stripes and a gradient.
const image::Raster& screenshot() {
  // Built on the first call and shared from then on, so both benchmarks work on the same
  // 14,745,600 pixels.
  static const image::Raster r = [] {
    image::Raster img = *image::Raster::make(5120, 2880, {245, 245, 247, 255});
    // Each colour written below has an alpha of 255, so the flag agrees with the pixels.
    img.hasAlpha = false;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        if (x < 900) {
          img.set(x, y, {230, 232, 236, 255});
        } else if ((y / 24) % 3 == 0 && (x / 7) % 5 != 0 && x < 4200) {
          // Dark for 24 rows in every 72 and 28 columns in every 35. In a dark row, x = 910 gives
          // 910 / 7 = 130 and 130 % 5 = 0, a gap, while x = 917 gives 131 and is painted.
          img.set(x, y, {40, 40, 45, 255});
        } else if (y > 2400) {
          img.set(
              x, y,
              {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256), 200, 255});
        }
      }
    return img;
  }();
  return r;
}

void BM_Encode5K(benchmark::State& state) {
  const auto format = static_cast<CaptureFormat>(state.range(0));
  state.SetLabel(std::string(CaptureFormats::title(format)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = CaptureFormats::encode(format, screenshot(), 0.8, 144);
    // Stays 0 when the encoder returns nothing, so a zero in the reported counter marks a format
    // that produced no output.
    bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode5K)
    ->Arg(static_cast<int>(CaptureFormat::png))
    ->Arg(static_cast<int>(CaptureFormat::jpeg))
    ->Arg(static_cast<int>(CaptureFormat::heic))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_Downscale5KToHalf(benchmark::State& state) {
  for (auto _ : state) {
    auto out = ImageConversion::resized(screenshot(), 2560, 1440);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Downscale5KToHalf)->Unit(benchmark::kMillisecond);

}  // namespace
