// Token usage records and the price table: one model response of an AI coding tool as counts
// of tokens by kind, and what it cost in dollars by a fixed per-model table.
//
// Plain values and pure functions; safe from any thread at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"

namespace kelvo {

// The tool whose usage is counted; the raw value is its display name: "Claude Code",
// "Codex", "OpenCode", "Copilot".
enum class UsageSource { claudeCode, codex, openCode, copilot };

inline constexpr std::array<UsageSource, 4> allUsageSources = {
    UsageSource::claudeCode, UsageSource::codex, UsageSource::openCode, UsageSource::copilot};

std::string_view toString(UsageSource source);
// Only the four display names, case included.
std::optional<UsageSource> usageSourceFromString(std::string_view raw);

// One token-usage record. Counts read from other tools' logs may be anything a 64-bit
// number holds; the sums below stop at the largest value instead of wrapping.
struct UsageEntry {
  Date date = 0;
  UsageSource source = UsageSource::claudeCode;
  std::string model;       // as the tool wrote it, case kept
  std::int64_t input = 0;  // neither written to nor read from the prompt cache
  std::int64_t output = 0;
  std::int64_t cacheWrite5m = 0;
  std::int64_t cacheWrite1h = 0;
  std::int64_t cacheRead = 0;
  bool fast = false;
  std::optional<double> recordedCost;  // dollars, where the tool logs one

  bool operator==(const UsageEntry&) const = default;

  std::int64_t totalTokens() const;
  std::int64_t promptTokens() const;  // everything except output
};

struct UsagePricing {
  // Dollars per million tokens of one model.
  struct Rate {
    // When an entry's prompt tokens exceed `tokens`, all its prices are multiplied by `times`.
    struct LongPrompt {
      std::int64_t tokens = 0;
      double times = 1;
      bool operator==(const LongPrompt&) const = default;
    };
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    std::optional<LongPrompt> longPrompt;

    bool operator==(const Rate&) const = default;

    double cacheWrite5m() const { return input * 1.25; }
    double cacheWrite1h() const { return input * 2; }
    // 2 in fast mode, else 1; times the long-prompt factor when the entry's prompt is long.
    double factor(const UsageEntry& entry) const;
  };

  struct Row {
    std::string_view prefix;  // lower-case model-identifier prefix
    Rate rate;
  };
  static const std::array<Row, 17>& table();

  // The row with the longest prefix of the model identifier, compared lower-cased, after
  // the part up to the last "/" is dropped (a provider's namespace) and a "." between two
  // digits is read as "-" (so "claude-opus-4.5" prices as "claude-opus-4-5"); nothing when
  // no prefix fits.
  static std::optional<Rate> rate(std::string_view model);

  // Priced by the row when one fits, else the entry's recorded cost (possibly none).
  static std::optional<double> cost(const UsageEntry& entry);
};

}  // namespace kelvo
