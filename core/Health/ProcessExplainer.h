// Plain words about a busy process: what a well-known system process or an app's helper is,
// why it may be busy and whether it is better left running; and a process's energy counter
// as watts and an impact figure. Pure functions; safe on any thread (the name table is built
// once, on first use).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

struct ProcessExplanation {
  std::string friendlyName;  // "Screen drawing"
  std::string why;           // one or two sentences
  bool leaveAlone = false;   // better left running than quit
  bool operator==(const ProcessExplanation&) const = default;
};

namespace ProcessExplainer {

// The table's row for the exact name; else, for a name holding " Helper", the helper of the
// app named before it; else none.
std::optional<ProcessExplanation> explain(std::string_view name);

}  // namespace ProcessExplainer

namespace EnergyMath {

// Watts between two readings of a cumulative energy counter in nanojoules `seconds` apart; 0
// when no time passed (or `seconds` is not a number) or the counter went back (it was reset).
double watts(std::uint64_t energyNow, std::uint64_t energyBefore, double seconds);

// The energy-impact figure of `watts`.
double impact(double watts);

}  // namespace EnergyMath

}  // namespace kelvo
