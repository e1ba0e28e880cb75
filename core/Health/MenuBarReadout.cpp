/*
 * Makes the one-line menu-bar text from a list of tokens and the latest values. text() asks
 * piece() for each token in turn and leaves out those without a value, so the caller's order is
 * the display order. A fixed table links each token with its stored text and its title, and serves
 * the lookups in both directions. Nothing here changes after start-up.
 */
#include "Health/MenuBarReadout.h"

#include <array>
#include <cmath>

#include "Platform/ByteCount.h"
#include "Platform/NumberFormat.h"
#include "Platform/Numeric.h"

namespace kelvo {

namespace {

struct TokenInfo {
  ReadoutToken token;
  std::string_view text;
  std::string_view title;
};

// The second column is what toString gives and readoutTokenFromString accepts, so changing a text
// makes selections saved under the old one unreadable. A token without a row here would get the
// first row's texts from info().
constexpr std::array<TokenInfo, 9> tokenTable{{
    {ReadoutToken::cpu, "cpu", "CPU"},
    {ReadoutToken::memory, "memory", "Memory"},
    {ReadoutToken::gpu, "gpu", "GPU"},
    {ReadoutToken::temperature, "temperature", "Temperature"},
    {ReadoutToken::network, "network", "Network speed"},
    {ReadoutToken::disk, "disk", "Free disk"},
    {ReadoutToken::battery, "battery", "Battery time"},
    {ReadoutToken::power, "power", "Power draw"},
    {ReadoutToken::accessories, "accessories", "Accessory battery"},
}};

// The order the settings show. It is kept apart from tokenTable, so a new token has to be added to
// both and both sizes raised.
constexpr std::array<ReadoutToken, 9> allTokens{
    ReadoutToken::cpu,         ReadoutToken::memory,  ReadoutToken::gpu,
    ReadoutToken::temperature, ReadoutToken::network, ReadoutToken::disk,
    ReadoutToken::battery,     ReadoutToken::power,   ReadoutToken::accessories,
};

const TokenInfo& info(ReadoutToken token) {
  for (const auto& entry : tokenTable) {
    if (entry.token == token) return entry;
  }
  // Reached only for a value without a row; the first row keeps the returned reference valid.
  return tokenTable.front();
}

// The nearest whole number, halves away from zero, held to int64; nothing for a value that
// is not finite, which the readout shows as if it had not been sampled.
std::optional<std::string> nearest(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return std::to_string(numeric::saturating<std::int64_t>(std::round(*value)));
}

std::optional<std::string> withAffixes(std::string_view prefix, std::optional<double> value,
                                       std::string_view suffix) {
  // The number is settled before any text is joined, so a missing value gives no piece at all
  // rather than a bare "CPU %".
  auto number = nearest(value);
  if (!number) return std::nullopt;
  return std::string(prefix) + *number + std::string(suffix);
}

// printf's "%02d": at least two characters, the sign counted.
std::string twoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::span<const ReadoutToken> allReadoutTokens() {
  return allTokens;
}

std::string_view toString(ReadoutToken token) {
  return info(token).text;
}

std::optional<ReadoutToken> readoutTokenFromString(std::string_view text) {
  for (const auto& entry : tokenTable) {
    // An exact comparison, case included: "cpu" is found, "CPU" is not.
    if (entry.text == text) return entry.token;
  }
  return std::nullopt;
}

std::string_view title(ReadoutToken token) {
  return info(token).title;
}

std::string ReadoutFormatter::rate(double r) {
  if (!std::isfinite(r) || r < 1000) return "0K";
  // The cast cuts the fraction off, so 34,900 is "34K" and 999,999 is "999K", never "1000K".
  // Negative rates have already become "0K" above.
  if (r < 1000000) return std::to_string(static_cast<std::int64_t>(r / 1000)) + "K";
  if (r < 10000000) return numberformat::fixed(r / 1000000, 1) + "M";
  // A finite double can exceed int64 even after the division, hence the saturating conversion.
  return std::to_string(numeric::saturating<std::int64_t>(r / 1000000)) + "M";
}

std::optional<std::string> ReadoutFormatter::piece(ReadoutToken token, const ReadoutValues& v) {
  switch (token) {
    case ReadoutToken::cpu:
      return withAffixes("CPU ", v.cpu, "%");
    case ReadoutToken::memory:
      return withAffixes("MEM ", v.memory, "%");
    case ReadoutToken::gpu:
      return withAffixes("GPU ", v.gpu, "%");
    case ReadoutToken::temperature:
      return withAffixes("", v.temperature, "\u00B0");
    case ReadoutToken::network:
      // The download rate alone decides whether the piece appears; a missing upload rate is shown
      // as "0K".
      if (!v.downBps || !std::isfinite(*v.downBps)) return std::nullopt;
      return "\u2193" + rate(*v.downBps) + " \u2191" + rate(v.upBps.value_or(0));
    case ReadoutToken::disk:
      if (!v.diskFree) return std::nullopt;
      return bytecount::text(*v.diskFree, bytecount::Style::file) + " free";
    case ReadoutToken::battery:
      if (!v.batteryMinutes) return std::nullopt;
      // 125 minutes give 125/60 = 2 and 125%60 = 5, padded to "2h 05m".
      return std::to_string(*v.batteryMinutes / 60) + "h " + twoDigits(*v.batteryMinutes % 60) +
             "m";
    case ReadoutToken::power:
      return withAffixes("", v.watts, "W");
    case ReadoutToken::accessories:
      if (!v.accessory) return std::nullopt;
      return "\u2328\uFE0E " + *v.accessory;
  }
  // The switch has no default, so a compiler can warn about an unhandled token; only a value
  // outside the enum gets here.
  return std::nullopt;
}

std::string ReadoutFormatter::text(std::span<const ReadoutToken> tokens, const ReadoutValues& v) {
  std::string out;
  bool first = true;
  for (ReadoutToken token : tokens) {
    auto p = piece(token, v);
    if (!p) continue;
    // Depends on pieces written, not tokens visited, so a missing first value leaves no leading
    // spaces.
    if (!first) out += "  ";
    out += *p;
    first = false;
  }
  return out;
}

}  // namespace kelvo
