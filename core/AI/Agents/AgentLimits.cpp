/*
 * Models plan-limit windows and readings, and picks one reading per vendor. A window decides
 * whether it has expired, a reading builds its headline and freshness on that, and
 * `LimitArbiter::best` uses the freshness to choose among sources. The text conversions in both
 * directions share one table per enum, so a new enumerator needs a row there. Results depend only
 * on the arguments, with `now` and the stored times on the same clock in seconds.
 */
#include "AI/Agents/AgentLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace kelvo {
namespace {

constexpr std::array<std::pair<LimitWindow::Kind, std::string_view>, 4> kindNames = {{
    {LimitWindow::Kind::session, "session"},
    {LimitWindow::Kind::weekly, "weekly"},
    {LimitWindow::Kind::weeklyModel, "weekly_model"},
    {LimitWindow::Kind::other, "other"},
}};

constexpr std::array<std::pair<LimitReading::Source, std::string_view>, 4> limitSourceNames = {{
    {LimitReading::Source::vendorCLI, "vendor_cli"},
    {LimitReading::Source::localLog, "local_log"},
    {LimitReading::Source::desktopApp, "desktop_app"},
    {LimitReading::Source::custom, "custom"},
}};

// 130 becomes 100 and -5 becomes 0. The finiteness test comes first so that positive infinity
// gives 0 rather than 100.
double clampPercent(double x) {
  if (!std::isfinite(x) || x <= 0) return 0;
  return std::min(x, 100.0);
}

// False for a reading with no windows at all, which `freshness` therefore reports as expired.
bool hasLiveWindow(const LimitReading& reading, Date now) {
  return std::any_of(reading.windows.begin(), reading.windows.end(),
                     [&](const LimitWindow& w) { return !w.isExpired(now); });
}

// The newest of `candidates` (pointers in input order); the first of equals.
const LimitReading* newest(const std::vector<const LimitReading*>& candidates) {
  // Stays null only for an empty list. The strict comparison below is what lets the first of equal
  // times win.
  const LimitReading* best = nullptr;
  for (const LimitReading* r : candidates) {
    if (!best || r->observedAt > best->observedAt) best = r;
  }
  return best;
}

}  // namespace

// Inside the initialisers `usedPercent` names the parameter, so the raw argument is clamped before
// it is stored.
LimitWindow::LimitWindow(Kind kind, double usedPercent, std::optional<Date> resetsAt,
                         std::optional<double> windowMinutes, std::optional<std::string> label)
    : kind(kind),
      usedPercent(clampPercent(usedPercent)),
      resetsAt(resetsAt),
      windowMinutes(windowMinutes),
      label(std::move(label)) {}

std::string LimitWindow::title() const {
  switch (kind) {
    case Kind::session:
      return "Session";
    case Kind::weekly:
      return "Week";
    case Kind::weeklyModel:
      return "Week \u00B7 " + label.value_or("model");
    case Kind::other:
      return label.value_or("Limit");
  }
  return "Limit";
}

bool LimitWindow::isExpired(Date date) const {
  // A window without a reset time never expires.
  return resetsAt && *resetsAt <= date;
}

std::string_view toString(LimitWindow::Kind kind) {
  for (const auto& [k, name] : kindNames) {
    if (k == kind) return name;
  }
  return {};
}

std::optional<LimitWindow::Kind> limitWindowKindFromString(std::string_view raw) {
  for (const auto& [k, name] : kindNames) {
    if (name == raw) return k;
  }
  return std::nullopt;
}

std::optional<LimitWindow> LimitReading::headline(Date now) const {
  const LimitWindow* best = nullptr;
  for (const auto& w : windows) {
    if (w.isExpired(now)) continue;
    if (!best || w.usedPercent > best->usedPercent) best = &w;
  }
  if (!best) return std::nullopt;
  return *best;
}

LimitReading::Freshness LimitReading::freshness(Date now, double freshFor) const {
  if (!hasLiveWindow(*this, now)) return Freshness::expired;
  // Checked only once a live window is known, so a recent reading whose windows have all reset is
  // still expired. A future observation gives a negative age, which counts as fresh.
  return now - observedAt > freshFor ? Freshness::stale : Freshness::fresh;
}

std::string_view toString(LimitReading::Source source) {
  for (const auto& [s, name] : limitSourceNames) {
    if (s == source) return name;
  }
  return {};
}

std::optional<LimitReading::Source> limitReadingSourceFromString(std::string_view raw) {
  for (const auto& [s, name] : limitSourceNames) {
    if (name == raw) return s;
  }
  return std::nullopt;
}

std::string_view label(LimitReading::Source source) {
  switch (source) {
    case LimitReading::Source::vendorCLI:
      return "from the CLI";
    case LimitReading::Source::localLog:
      return "from its logs";
    case LimitReading::Source::desktopApp:
      return "from the Claude app";
    case LimitReading::Source::custom:
      return "reported";
  }
  return "reported";
}

std::vector<LimitReading> LimitArbiter::best(const std::vector<LimitReading>& readings, Date now) {
  // Keyed by raw name, so the output is alphabetical and not in enum order: "copilot" comes before
  // "opencode". The keys view the static vendor table and the pointers refer into `readings`; both
  // outlive this map.
  std::map<std::string_view, std::vector<const LimitReading*>> groups;
  for (const auto& r : readings) groups[toString(r.vendor)].push_back(&r);

  std::vector<LimitReading> out;
  for (const auto& [vendor, group] : groups) {
    std::vector<const LimitReading*> live, preferred;
    for (const LimitReading* r : group) {
      if (r->freshness(now, preferCLIFor) == LimitReading::Freshness::expired) continue;
      live.push_back(r);
      // With a CLI reading 20 minutes old and a log reading 2 minutes old, both live, the CLI one
      // wins. At 31 minutes it is past the 1800 seconds and the log reading wins.
      if (r->source == LimitReading::Source::vendorCLI &&
          r->freshness(now, preferCLIFor) == LimitReading::Freshness::fresh) {
        preferred.push_back(r);
      }
    }
    // A group exists only because a reading was put in it, so the last fallback cannot yield null.
    const LimitReading* chosen = !preferred.empty() ? newest(preferred)
                                 : !live.empty()    ? newest(live)
                                                    : newest(group);
    out.push_back(*chosen);
  }
  return out;
}

std::optional<std::string> LimitArbiter::ageText(const LimitReading& reading, Date now) {
  const double age = now - reading.observedAt;
  // Written as a negated comparison so that NaN is refused too; exactly 300 seconds gives no text.
  if (!(age > 300) || !std::isfinite(age)) return std::nullopt;
  // Rounds down: an age of 7000 seconds gives "1 h", as 7000 / 3600 is about 1.94.
  auto whole = [&](double unit) {
    return std::to_string(static_cast<long long>(std::trunc(age / unit)));
  };
  if (age < 3600) return "as of " + whole(60) + " min ago";
  if (age < 86400) return "as of " + whole(3600) + " h ago";
  // Keeps the cast in `whole` within `long long`. The shorter units need no such check, as the age
  // is already below a day there.
  if (age / 86400 >= 9.2e18) return std::nullopt;
  return "as of " + whole(86400) + " d ago";
}

}  // namespace kelvo
