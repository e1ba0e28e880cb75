/*
 * Turns one event of a Copilot session log into at most one record. A text search drops most other
 * lines before any JSON is parsed; the event name then picks the kind. Token figures are taken
 * only from the shutdown event, where each model's totals become one usage entry dated with that
 * event.
 */
#include "AI/Usage/CopilotLog.h"

#include "AI/JSONValue.h"
#include "AI/Usage/Loose.h"

namespace kelvo {

namespace CopilotLog {

namespace {

// The counts may lie under "usage" or directly in `figures`, and a missing count is zero. With
// 1,000 input tokens, 600 read from the cache and 100 written to it, the entry holds 300 plain
// input tokens. Cached counts larger than the input give 0, not a negative number.
std::optional<UsageEntry> entry(const std::string& model, const JSONValue& figures, Date date) {
  const JSONValue* counts = figures["usage"];
  if (counts == nullptr) counts = &figures;
  std::int64_t input =
      loose::int64(counts, {"inputTokens", "input_tokens", "promptTokens", "prompt_tokens"})
          .value_or(0);
  UsageEntry e;
  e.date = date;
  e.source = UsageSource::copilot;
  e.model = model;
  e.output = loose::int64(
                 counts, {"outputTokens", "output_tokens", "completionTokens", "completion_tokens"})
                 .value_or(0);
  e.cacheRead =
      loose::int64(counts, {"cacheReadTokens", "cache_read_tokens", "cachedTokens"}).value_or(0);
  e.cacheWrite5m = loose::int64(counts, {"cacheWriteTokens", "cache_write_tokens"}).value_or(0);
  // Copilot's input figure already holds the cached tokens, read and written; counting them
  // again would bill them twice. Counts are at most 2^53 each, so this cannot overflow.
  e.input = std::max<std::int64_t>(0, input - e.cacheRead - e.cacheWrite5m);
  // A model without a single token gives no entry, which also lets the caller tell an empty
  // shutdown from one with usage.
  if (e.input + e.output + e.cacheRead + e.cacheWrite5m <= 0) return std::nullopt;
  return e;
}

}  // namespace

std::optional<CopilotRecord> parse(std::string_view line, Date now) {
  if (line.find("session.") == line.npos && line.find("assistant.turn") == line.npos &&
      line.find("abort") == line.npos) {
    return std::nullopt;
  }
  auto json = JSONValue::parse(line);
  if (!json) return std::nullopt;
  std::string event = loose::string(&*json, {"type", "event", "kind"}).value_or("");
  // The details lie in "data", else in "payload", else in the event itself.
  const JSONValue* body = (*json)["data"];
  if (body == nullptr) body = (*json)["payload"];
  if (body == nullptr) body = &*json;
  Date time = loose::date(&*json, {"timestamp", "time", "ts", "createdAt"}).value_or(now);

  CopilotRecord record;
  record.date = time;
  if (event == "session.start" || event == "session.resume" || event == "session.context_changed") {
    record.kind = CopilotRecord::Kind::started;
    const JSONValue* context = (*body)["context"];
    // The folder may be given in a "context" object or directly in the body.
    if (context == nullptr) context = body;
    record.cwd = loose::string(context, {"cwd", "gitRoot", "workingDirectory"});
    return record;
  }
  if (event == "assistant.turn_start" || event == "user.message") {
    record.kind = CopilotRecord::Kind::turnStarted;
    return record;
  }
  if (event == "assistant.turn_end" || event == "abort") {
    record.kind = CopilotRecord::Kind::turnEnded;
    return record;
  }
  if (event != "session.shutdown") return std::nullopt;
  const JSONValue* metrics = (*body)["modelMetrics"];
  if (metrics == nullptr) metrics = (*body)["model_metrics"];
  if (const JSONValue::Object* models = metrics ? metrics->objectValue() : nullptr) {
    for (const auto& [model, figures] : *models) {
      if (auto e = entry(model, figures, time)) record.usage.push_back(std::move(*e));
    }
  }
  // A shutdown without usable totals still ends the session, so it gives a record of kind `ended`
  // instead of nothing.
  record.kind = record.usage.empty() ? CopilotRecord::Kind::ended : CopilotRecord::Kind::usage;
  return record;
}

}  // namespace CopilotLog

}  // namespace kelvo
