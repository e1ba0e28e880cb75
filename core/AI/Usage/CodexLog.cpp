/*
 * Turns one row of a Codex session log into zero or more records, in two stages: a cheap text
 * search rules out most uninteresting rows, then the rest are parsed as JSON and sorted by type.
 * Session and turn-context rows are told by the row's own type, other rows by the type inside
 * their payload. Plan limits have a function of their own, which takes any JSON value of the right
 * shape and so also serves limits that do not come from a log.
 */
#include "AI/Usage/CodexLog.h"

#include <algorithm>
#include <array>

#include "AI/Usage/Loose.h"
#include "AI/Usage/UsageParsers.h"

namespace kelvo {

namespace CodexLog {

namespace {

// One of these anywhere in the line lets it through, even inside a message's text. A match
// therefore proves nothing; the parsed type decides.
constexpr std::array<std::string_view, 9> interestingWords = {
    "session_meta", "turn_context", "token_count",  "task_started", "task_complete",
    "turn_aborted", "rate_limits",  "user_message", "agent_message"};

CodexRecord record(CodexRecord::Kind kind) {
  CodexRecord r;
  r.kind = kind;
  return r;
}

}  // namespace

// A missing value, one that is not an object, or one without a usable window gives no reading.
// `at` is both the time of the reading and the base for relative reset times. The source is set to
// the local log, so a caller with another origin must replace it.
std::optional<LimitReading> rateLimits(const JSONValue* value,
                                       const std::optional<std::string>& plan, Date at) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  LimitReading reading;
  reading.vendor = AgentVendor::codex;
  reading.plan = plan;
  reading.observedAt = at;
  reading.source = LimitReading::Source::localLog;
  for (std::string_view name : {"primary", "secondary"}) {
    const JSONValue* window = (*value)[name];
    if (window == nullptr) continue;
    auto used = loose::number(window, {"used_percent", "usedPercent", "percent_used"});
    // A window without a used share says nothing about the limit and is left out; the other window
    // may still count.
    if (!used) continue;
    auto minutes = loose::number(window, {"window_minutes", "windowDurationMins", "window_mins"});
    std::optional<Date> resetsAt = loose::date(window, {"resets_at", "resetsAt", "reset_at"});
    if (!resetsAt) {
      // Used only when no absolute time is given: a row at time 1,000 with 600 seconds to go
      // resets at 1,600.
      if (auto in = loose::number(window, {"resets_in_seconds", "resetsInSeconds"})) {
        resetsAt = at + *in;
      }
    }
    LimitWindow::Kind kind;
    // The length decides before the name: 300 minutes is a session window and 10,080 a weekly one,
    // even under "primary", while 4,320 falls between the two bounds and is `other`. The name is
    // used only when there is no length.
    if (!minutes) {
      kind = name == "primary" ? LimitWindow::Kind::session : LimitWindow::Kind::weekly;
    } else if (*minutes <= 1440) {
      kind = LimitWindow::Kind::session;
    } else if (*minutes >= 8640) {
      kind = LimitWindow::Kind::weekly;
    } else {
      kind = LimitWindow::Kind::other;
    }
    // The share is held to 0 to 100, so a reported 104 becomes 100.
    reading.windows.emplace_back(kind, std::clamp(*used, 0.0, 100.0), resetsAt, minutes);
  }
  if (reading.windows.empty()) return std::nullopt;
  return reading;
}

// `model` is handed to the usage parser for token rows; this function keeps no memory of the model
// a former row named, so the caller must carry it along.
std::optional<std::vector<CodexRecord>> parse(std::string_view line, std::string_view model,
                                              Date now) {
  if (line.find("\"type\"") == std::string_view::npos) return std::nullopt;
  if (std::none_of(interestingWords.begin(), interestingWords.end(),
                   [&](std::string_view word) { return line.find(word) != line.npos; })) {
    return std::nullopt;
  }
  auto json = JSONValue::parse(line);
  if (!json) return std::nullopt;

  const JSONValue* typeValue = (*json)["type"];
  std::string type = typeValue && typeValue->stringValue() ? *typeValue->stringValue() : "";
  const JSONValue* body = (*json)["payload"];
  // A row without a payload is read as its own body, so both shapes share the code below.
  if (body == nullptr) body = &*json;
  // The row's own time comes first, then the payload's, then `now`.
  Date time = loose::date(&*json, {"timestamp", "ts", "time"})
                  .value_or(loose::date(body, {"timestamp"}).value_or(now));

  std::vector<CodexRecord> records;
  if (type == "session_meta") {
    CodexRecord meta = record(CodexRecord::Kind::meta);
    meta.text = loose::string(body, {"id", "session_id", "conversation_id"}).value_or("");
    meta.cwd = loose::string(body, {"cwd"});
    if (body->isObject()) {
      const JSONValue* source = (*body)["source"];
      meta.subagent = (source && source->isObject() && (*source)["subagent"] != nullptr) ||
                      (source && source->stringValue() && *source->stringValue() == "subagent") ||
                      (*body)["parent_thread_id"] != nullptr;
      // A fork starts with a copy of its parent's rows, as a sub-agent does. Only a parent's
      // id marks a fork: a null or empty "forked_from_id" says there is no parent.
      meta.replaysHistory = meta.subagent || loose::string(body, {"forked_from_id"}).has_value();
    }
    records.push_back(std::move(meta));
  } else if (type == "turn_context") {
    // One row can give two records, the model before the folder; either may be missing.
    if (auto name = loose::string(body, {"model"})) {
      CodexRecord r = record(CodexRecord::Kind::model);
      r.text = *name;
      records.push_back(std::move(r));
    }
    if (auto cwd = loose::string(body, {"cwd"})) {
      CodexRecord r = record(CodexRecord::Kind::cwd);
      r.text = *cwd;
      records.push_back(std::move(r));
    }
  } else {
    const JSONValue* eventValue = (*body)["type"];
    // A body without a type of its own falls back to the type of the row.
    std::string event = eventValue && eventValue->stringValue() ? *eventValue->stringValue() : type;
    if (event == "task_started" || event == "turn_started" || event == "user_message") {
      CodexRecord r = record(CodexRecord::Kind::turnStarted);
      r.date = time;
      // Several events open or close a turn; the text keeps which one it was.
      r.text = event;
      records.push_back(std::move(r));
    } else if (event == "task_complete" || event == "turn_complete" || event == "turn_aborted") {
      CodexRecord r = record(CodexRecord::Kind::turnEnded);
      r.date = time;
      r.text = event;
      records.push_back(std::move(r));
    } else if (event == "token_count") {
      // Usage and limits are looked for separately, so a row whose usage gives no entry can still
      // yield its limits.
      if (auto entry = CodexUsageParser::parseValue(*json, model)) {
        CodexRecord r = record(CodexRecord::Kind::usage);
        r.usage = std::move(entry);
        const JSONValue* info = (*body)["info"];
        const JSONValue* total = info ? (*info)["total_token_usage"] : nullptr;
        // Copied, because the parsed row ends with this call.
        if (total != nullptr && total->isObject()) r.totalUsage = *total;
        records.push_back(std::move(r));
      }
      const JSONValue* limitsValue = (*body)["rate_limits"];
      // Limits may lie beside "info" or inside it; the place beside it is tried first.
      if (limitsValue == nullptr) {
        const JSONValue* info = (*body)["info"];
        limitsValue = info ? (*info)["rate_limits"] : nullptr;
      }
      auto plan = loose::string((*body)["rate_limits"], {"plan_type"});
      if (auto reading = rateLimits(limitsValue, plan, time)) {
        CodexRecord r = record(CodexRecord::Kind::limits);
        r.limits = std::move(reading);
        records.push_back(std::move(r));
      }
    }
  }
  if (records.empty()) return std::nullopt;
  return records;
}

}  // namespace CodexLog

}  // namespace kelvo
