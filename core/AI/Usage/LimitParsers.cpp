/*
 * Reads plan-limit readings from three kinds of JSON: the answers of the Claude and Codex
 * command-line tools, and the sample history of the Claude desktop app. The two Claude readers
 * share one table of windows and one way to read percentages, and differ in how they find and date
 * the figures. The Codex reader picks the right object and leaves the windows to the log parser.
 * Each gives nothing when no window can be read, so a reading always has at least one.
 */
#include "AI/Usage/LimitParsers.h"

#include <array>
#include <cmath>

#include "AI/Usage/CodexLog.h"
#include "AI/Usage/Loose.h"

namespace kelvo {

namespace {

// `key` is the name in a command-line answer, also tried in camel case. `shortKey` is the one
// tried first in a desktop sample, with `key` after it. The lengths are in minutes: 300 is five
// hours, 10,080 seven days.
struct WindowRow {
  std::string_view key;
  std::string_view shortKey;
  LimitWindow::Kind kind;
  std::optional<std::string_view> label;
  double minutes;
};

constexpr std::array<WindowRow, 4> windowRows = {{
    {"five_hour", "fh", LimitWindow::Kind::session, std::nullopt, 300},
    {"seven_day", "sd", LimitWindow::Kind::weekly, std::nullopt, 10080},
    {"seven_day_opus", "so", LimitWindow::Kind::weeklyModel, "Opus", 10080},
    {"seven_day_sonnet", "sn", LimitWindow::Kind::weeklyModel, "Sonnet", 10080},
}};

std::optional<std::string> label(const WindowRow& row) {
  if (!row.label) return std::nullopt;
  return std::string(*row.label);
}

// Takes seconds or milliseconds and tells them apart by size: 1,700,000,000 stays as it is, while
// 1,700,000,000,000 is divided down to the same time.
std::optional<Date> epochDate(double number) {
  if (!std::isfinite(number) || number <= 0) return std::nullopt;
  return number > 10'000'000'000.0 ? number / 1000.0 : number;
}

// A sample's time: absent when no key gives one; `dropped` when a key holds a number that
// is not positive, which ends the search and drops the sample.
struct SampleTime {
  std::optional<Date> date;
  bool dropped = false;
};

// Text is tried as a date first, then as a number. Text that is neither moves on to the next key,
// but a "t" of -5 ends the search even when "time" holds a good date.
SampleTime sampleTime(const JSONValue& sample) {
  if (!sample.isObject()) return {};
  for (std::string_view key : {"t", "time", "timestamp"}) {
    const JSONValue* value = sample[key];
    if (value == nullptr) continue;
    std::optional<double> number;
    if (const std::string* text = value->stringValue()) {
      if (auto date = loose::internetDate(*text)) return {date, false};
      number = loose::parseNumber(*text);
      if (!number || !std::isfinite(*number)) continue;
    } else if (auto n = value->doubleValue()) {
      number = n;
    } else {
      continue;
    }
    auto date = epochDate(*number);
    if (!date) return {std::nullopt, true};
    return {date, false};
  }
  return {};
}

}  // namespace

namespace VendorLimitParser {

// Takes a number or text such as "+42.5". The result is finite but not held to 0 to 100, so
// callers get the figure as reported.
std::optional<double> percentage(const JSONValue* value) {
  if (value == nullptr) return std::nullopt;
  if (auto number = value->doubleValue()) {
    if (std::isfinite(*number)) return number;
    return std::nullopt;
  }
  const std::string* text = value->stringValue();
  if (text == nullptr) return std::nullopt;
  std::string_view t = *text;
  // The leading "+" that strtod takes is allowed; the locale never is.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // One plus has been taken off above; a second one, as in "++5", makes the text no number.
  if (t.empty() || t.front() == '+') return std::nullopt;
  auto number = loose::parseNumber(t);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Makes "sevenDayOpus" from "seven_day_opus". Empty parts are skipped, so doubled or leading
// underscores leave no trace, and the first part that is not empty keeps its case.
std::string camel(std::string_view key) {
  std::string result;
  bool first = true;
  std::size_t from = 0;
  while (from <= key.size()) {
    auto cut = key.find('_', from);
    if (cut == std::string_view::npos) cut = key.size();
    std::string_view part = key.substr(from, cut - from);
    // After the last part `from` is one past the size, which ends the loop.
    from = cut + 1;
    if (part.empty()) continue;
    std::string piece(part);
    if (!first && piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 32);
    result += piece;
    first = false;
  }
  return result;
}

// The answer may be wrapped in one or two "response" objects, and the innermost one found is used.
// An answer without a fetch time counts as fetched now; one exactly `maxAge` old is still taken.
std::optional<LimitReading> claude(const JSONValue& answer, Date now, double maxAge) {
  const JSONValue* root = &answer;
  if (const JSONValue* outer = answer["response"]) {
    const JSONValue* inner = (*outer)["response"];
    root = inner != nullptr ? inner : outer;
  }
  const JSONValue* limits = (*root)["rate_limits"];
  if (limits == nullptr) limits = (*root)["rateLimits"];
  if (limits == nullptr) limits = (*root)["usage"];
  if (limits == nullptr) return std::nullopt;
  Date observed = loose::date(root, {"fetchedAtMs", "fetched_at", "fetchedAt"}).value_or(now);
  if (now - observed > maxAge) return std::nullopt;

  LimitReading reading;
  reading.vendor = AgentVendor::claudeCode;
  reading.observedAt = observed;
  reading.source = LimitReading::Source::vendorCLI;
  if (limits->isObject()) {
    for (const WindowRow& row : windowRows) {
      const JSONValue* entry = (*limits)[row.key];
      if (entry == nullptr) entry = (*limits)[camel(row.key)];
      if (entry == nullptr || !entry->isObject()) continue;
      std::optional<double> used;
      for (std::string_view key : {"utilization", "used_percent", "usedPercent"}) {
        // Tests whether there is a value, not its size, so a share of 0 is taken and ends the
        // search.
        if ((used = percentage((*entry)[key]))) break;
      }
      if (!used) continue;
      reading.windows.emplace_back(row.kind, *used, loose::date(entry, {"resets_at", "resetsAt"}),
                                   row.minutes, label(row));
    }
  }
  if (reading.windows.empty()) return std::nullopt;
  // The plan is looked up beside the limits object, not inside it.
  reading.plan = loose::string(root, {"plan"});
  if (!reading.plan) reading.plan = loose::string(root, {"subscription_type"});
  return reading;
}

// Prefers the "codex" entry of the limits listed by id, then the plain limits, then the result
// itself. The shared parser marks its reading as coming from the local log, so the source is set
// anew here.
std::optional<LimitReading> codex(const JSONValue& result, Date now) {
  const JSONValue* limits = &result;
  const JSONValue* byID = result["rateLimitsByLimitId"];
  if (const JSONValue* entry = byID ? (*byID)["codex"] : nullptr) {
    limits = entry;
  } else if (const JSONValue* plain = result["rateLimits"]) {
    limits = plain;
  }
  std::optional<std::string> plan = loose::string(&result, {"planType"});
  if (!plan) plan = loose::string(&result, {"plan_type"});
  auto reading = CodexLog::rateLimits(limits, plan, now);
  if (!reading) return std::nullopt;
  reading->source = LimitReading::Source::vendorCLI;
  return reading;
}

}  // namespace VendorLimitParser

namespace ClaudeDesktopLimits {

std::optional<LimitReading> parse(std::string_view bytes, Date now) {
  if (bytes.size() > maxBytes) return std::nullopt;
  auto json = JSONValue::parse(bytes);
  if (!json) return std::nullopt;
  const JSONValue::Array* samples = nullptr;
  // The samples may be the whole document or a list under "samples".
  if (json->isObject()) {
    if (const JSONValue* list = (*json)["samples"]) samples = list->arrayValue();
  } else {
    samples = json->arrayValue();
  }
  if (samples == nullptr) return std::nullopt;

  const JSONValue* newestUsage = nullptr;
  Date newest = 0;
  for (const JSONValue& sample : *samples) {
    SampleTime time = sampleTime(sample);
    if (!time.date) continue;
    const JSONValue* usage = sample["u"];
    if (usage == nullptr) usage = sample["usage"];
    if (usage == nullptr) continue;
    // The list need not be in time order. The null test lets in the first usable sample whatever
    // its date; after that only a strictly newer one replaces it, so of two with equal times the
    // first stays.
    if (newestUsage == nullptr || *time.date > newest) {
      newestUsage = usage;
      newest = *time.date;
    }
  }
  if (newestUsage == nullptr) return std::nullopt;
  double age = now - newest;
  // A newest sample seven days old or more, or one whose usage is not an object, ends the search;
  // no older sample is tried in its place.
  if (age >= 604'800 || !newestUsage->isObject()) return std::nullopt;

  LimitReading reading;
  reading.vendor = AgentVendor::claudeCode;
  reading.observedAt = newest;
  reading.source = LimitReading::Source::desktopApp;
  for (const WindowRow& row : windowRows) {
    // A sample of 18,000 seconds, the five hours of the session window, or older says nothing
    // about the present session. One six hours old therefore gives only the weekly windows.
    if (row.kind == LimitWindow::Kind::session && !(age < 18'000)) continue;
    auto used = VendorLimitParser::percentage((*newestUsage)[row.shortKey]);
    if (!used) used = VendorLimitParser::percentage((*newestUsage)[row.key]);
    if (!used) continue;
    // The reset time is left empty, as none is read from the samples.
    reading.windows.emplace_back(row.kind, *used, std::nullopt, row.minutes, label(row));
  }
  if (reading.windows.empty()) return std::nullopt;
  return reading;
}

}  // namespace ClaudeDesktopLimits

}  // namespace kelvo
