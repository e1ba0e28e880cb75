// Plan limit readings and their arbiter: how much of an AI tool's rationed windows (a short
// session window, a week, a week per model) is used, when each resets, how old that
// knowledge is, and which of several readings of one vendor to believe.
//
// Plain values and pure functions; the current time is always an argument. Safe from any
// thread at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/Agents/AgentVendor.h"
#include "Platform/Calendar.h"

namespace kelvo {

// One rationing window and how much of it is used.
struct LimitWindow {
  // Raw values "session", "weekly", "weekly_model", "other".
  enum class Kind { session, weekly, weeklyModel, other };

  Kind kind = Kind::other;
  double usedPercent = 0;        // 0 to 100 as made by the constructor
  std::optional<Date> resetsAt;  // absent when the source does not say
  std::optional<double> windowMinutes;
  std::optional<std::string> label;  // model of a per-model window, or name of an `other` one

  // Clamps `usedPercent` to 0 to 100; infinities and NaN become 0. Fields written later are
  // stored as written.
  LimitWindow(Kind kind, double usedPercent, std::optional<Date> resetsAt = std::nullopt,
              std::optional<double> windowMinutes = std::nullopt,
              std::optional<std::string> label = std::nullopt);

  bool operator==(const LimitWindow&) const = default;

  // "Session", "Week", "Week · <label or model>", or the label ("Limit" without one).
  std::string title() const;
  // True when the window has reset at `date` (a reset exactly at `date` counts).
  bool isExpired(Date date) const;
};

std::string_view toString(LimitWindow::Kind kind);
std::optional<LimitWindow::Kind> limitWindowKindFromString(std::string_view raw);

// One observation of one vendor's windows.
struct LimitReading {
  // Raw values "vendor_cli", "local_log", "desktop_app", "custom".
  enum class Source { vendorCLI, localLog, desktopApp, custom };
  enum class Freshness { fresh, stale, expired };

  AgentVendor vendor = AgentVendor::other;
  std::vector<LimitWindow> windows;  // in the order the source lists them
  std::optional<std::string> plan;
  Date observedAt = 0;  // when the values were true
  Source source = Source::custom;
  std::optional<std::string> label;  // a name shown with the reading

  bool operator==(const LimitReading&) const = default;

  // The most used window that has not reset at `now` (the first of equals); nothing when
  // every window has reset.
  std::optional<LimitWindow> headline(Date now) const;
  // Expired without a live window; stale when older than `freshFor` seconds; else fresh
  // (an age of exactly `freshFor`, or one from the future, is fresh).
  Freshness freshness(Date now, double freshFor) const;
};

std::string_view toString(LimitReading::Source source);
std::optional<LimitReading::Source> limitReadingSourceFromString(std::string_view raw);
// "from the CLI", "from its logs", "from the Claude app", "reported".
std::string_view label(LimitReading::Source source);

struct LimitArbiter {
  // Command-line readings this young are preferred over newer ones from other sources.
  static constexpr double preferCLIFor = 1800;

  // One reading per vendor, in ascending order of the vendor's raw value. Among a vendor's
  // live readings, the newest fresh command-line reading wins, else the newest live one;
  // a vendor with only expired readings keeps its newest. Ties go to the earlier reading.
  static std::vector<LimitReading> best(const std::vector<LimitReading>& readings, Date now);

  // "as of N min ago", "as of N h ago", "as of N d ago"; nothing up to five minutes of age.
  static std::optional<std::string> ageText(const LimitReading& reading, Date now);
};

}  // namespace kelvo
