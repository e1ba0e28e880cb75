// The short live readout beside the menu-bar icon: which pieces the user picked
// (`ReadoutToken`), the latest sampled values (`ReadoutValues`) and the text made from them
// (`ReadoutFormatter`). Pure values and functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo {

enum class ReadoutToken {
  cpu,
  memory,
  gpu,
  temperature,
  network,
  disk,
  battery,
  power,
  accessories
};

// Every token, in the order the settings list them.
std::span<const ReadoutToken> allReadoutTokens();
// The stored text, which is also the token's id ("cpu", "network").
std::string_view toString(ReadoutToken token);
std::optional<ReadoutToken> readoutTokenFromString(std::string_view text);
// The name shown in the settings ("CPU", "Network speed").
std::string_view title(ReadoutToken token);

// The latest reading of each value; absent until sampled.
struct ReadoutValues {
  std::optional<double> cpu;          // percent
  std::optional<double> memory;       // percent
  std::optional<double> gpu;          // percent
  std::optional<double> temperature;  // degrees Celsius
  std::optional<double> downBps;      // bytes per second
  std::optional<double> upBps;
  std::optional<std::int64_t> diskFree;  // bytes
  std::optional<std::int64_t> batteryMinutes;
  std::optional<double> watts;
  std::optional<std::string> accessory;  // made by the desktop program
  bool operator==(const ReadoutValues&) const = default;
};

namespace ReadoutFormatter {

// The pieces of the tokens in the order given, those without a value left out, joined by two
// spaces: "CPU 13%  ↓1.2M ↑34K  2h 15m".
std::string text(std::span<const ReadoutToken> tokens, const ReadoutValues& values);

// One token's piece; nothing when its value is absent or, for a number, not finite.
std::optional<std::string> piece(ReadoutToken token, const ReadoutValues& values);

// Bytes per second in decimal units without "/s": "0K", "34K", "1.2M", "123M". A value that
// is not finite, or below 1,000, is "0K".
std::string rate(double bytesPerSecond);

}  // namespace ReadoutFormatter

}  // namespace kelvo
