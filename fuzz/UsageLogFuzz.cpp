// Feeds arbitrary bytes to the readers of other AI tools' usage logs: the lenient field
// readers and the line parsers. None may crash, and whatever they return must be sane.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AI/Usage/CodexLog.h"
#include "AI/Usage/CopilotLog.h"
#include "AI/Usage/LogFiles.h"
#include "AI/Usage/Loose.h"
#include "AI/Usage/UsageParsers.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)loose::parseNumber(text);
  if (auto date = loose::internetDate(text)) check(std::isfinite(*date));
  if (auto json = JSONValue::parse(text)) {
    const loose::Keys keys = {"a", "timestamp", "n", "", "input_tokens"};
    if (auto n = loose::int64(&*json, keys)) check(std::llabs(*n) <= (1LL << 53));
    if (auto d = loose::number(&*json, keys)) check(std::isfinite(*d));
    // An epoch number must be positive; an internet date-time text may lie before 1970.
    if (auto t = loose::date(&*json, keys)) check(std::isfinite(*t));
    if (auto s = loose::string(&*json, keys)) check(!s->empty());
  }
  for (std::string_view model : {"", "gpt-5"}) {
    if (auto entry = CodexUsageParser::parse(text, model)) {
      check(entry->input >= 0 || entry->cacheRead <= 0);
      check(entry->model == model);
    }
  }
  (void)CodexUsageParser::model(text);
  if (auto records = CodexLog::parse(text, "m", 5)) {
    check(!records->empty());
    for (const auto& record : *records) {
      if (record.limits) {
        check(!record.limits->windows.empty());
        for (const auto& window : record.limits->windows) {
          check(window.usedPercent >= 0 && window.usedPercent <= 100);
        }
      }
    }
  }
  if (auto record = CopilotLog::parse(text, 5)) {
    for (const auto& entry : record->usage) {
      check(entry.input >= 0 && entry.totalTokens() > 0 && entry.source == UsageSource::copilot);
    }
  }
  for (auto vendor : {AgentVendor::claudeCode, AgentVendor::codex, AgentVendor::copilot}) {
    FileState state(vendor, "/logs/s/f.jsonl");
    state.consume(text, 5);
    state.consume(text, 5);
    check(state.health.understood <= state.health.seen && state.health.seen <= 2);
    (void)state.activityEvent(6);
  }
  auto keyed = ClaudeUsageParser::parse(text);
  if (keyed) {
    check(keyed->entry.totalTokens() >= 1 && keyed->entry.model != "<synthetic>");
    check(keyed->key.find(':') != std::string::npos && std::isfinite(keyed->entry.date));
  }
  // The skim that reads only the members it needs answers as a parse of the whole line does;
  // only a key made up for a line without a message id (random) may differ.
  auto plain = ClaudeUsageParser::parsePlain(text);
  check(keyed.has_value() == plain.has_value());
  if (keyed) {
    check(keyed->entry == plain->entry);
    auto random = [](const std::string& key) { return key.size() >= 37 && key[36] == ':'; };
    check(keyed->key == plain->key || (random(keyed->key) && random(plain->key) &&
                                       keyed->key.substr(36) == plain->key.substr(36)));
  }
  return 0;
}
