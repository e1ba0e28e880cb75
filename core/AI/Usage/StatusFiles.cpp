/*
 * Turns the bytes of small JSON status files into agent events and limit readings. Both formats
 * start at `object`, which refuses anything but a JSON object, and then read their members through
 * the lenient `loose` readers. What the JSON leaves out is filled in from the file's name or from
 * the time the caller passes. A Claude session file gives one event, whereas a custom agent file
 * may give many events and one limit reading, its unusable items being dropped one by one.
 */
#include "AI/Usage/StatusFiles.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "AI/Usage/Loose.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// A value outside the 32-bit range becomes nothing instead of being cut to a wrong number:
// 5,000,000,000 gives no value.
std::optional<std::int32_t> fits32(std::optional<std::int64_t> value) {
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// The whole text must be the number: "4242" is read, while "4242a", "+42", " 42" and an
// overflowing number give nothing. A leading minus is accepted.
std::optional<std::int32_t> decimal32(std::string_view text) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<JSONValue> object(std::string_view bytes) {
  auto json = JSONValue::parse(bytes);
  if (!json || !json->isObject()) return std::nullopt;
  return json;
}

}  // namespace

// A leading dot does not start an extension, so ".json" stays whole, and "a.b.json" gives "a.b".
// The result is a view into `fileName` and lives no longer than its text.
std::string_view fileStem(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

namespace ClaudeSessionFile {

// The order of the tests decides when a word fits several groups: "waiting for permission" must
// give `needsApproval`, so that group is tried before "wait". A word that fits none gives nothing.
std::optional<AgentState> state(std::string_view word) {
  if (text::containsAny(word, {"permission", "approv"})) return AgentState::needsApproval;
  if (text::containsAny(word, {"busy", "working", "running", "thinking", "streaming", "tool"})) {
    return AgentState::working;
  }
  if (text::containsAny(word, {"wait", "input", "question"})) return AgentState::waiting;
  if (text::containsAny(word, {"idle", "ready", "done", "stopped"})) return AgentState::idle;
  return std::nullopt;
}

std::optional<AgentEvent> event(std::string_view bytes, std::string_view fileName, Date now) {
  auto json = object(bytes);
  if (!json) return std::nullopt;
  // The pid in the JSON is preferred; if it is missing or beyond 32 bits, the file name is tried,
  // so "4242.json" gives 4242.
  std::optional<std::int32_t> pid = fits32(loose::int64(json, {"pid"}));
  if (!pid) pid = decimal32(fileStem(fileName));
  std::string session;
  // A session without an id of its own is named after its process, such as "pid:4242". With
  // neither an id nor a pid there is nothing to tell sessions apart, and the file gives no event.
  if (auto id = loose::string(json, {"sessionId", "session_id", "id"})) {
    session = *id;
  } else if (pid) {
    session = "pid:" + std::to_string(*pid);
  } else {
    return std::nullopt;
  }
  std::string word = text::lowercased(loose::string(json, {"status", "state"}).value_or(""));
  std::string kind = text::lowercased(loose::string(json, {"kind"}).value_or("interactive"));

  AgentEvent event;
  event.sessionID = std::move(session);
  event.event = "status:" + word;
  event.vendor = AgentVendor::claudeCode;
  event.source = AgentSource::sessionFile;
  event.state = state(word);
  event.cwd = loose::string(json, {"cwd"});
  // A name longer than 60 visible characters is left out altogether, not shortened.
  if (auto name = loose::string(json, {"name"}); name && text::graphemeCount(*name) <= 60) {
    event.title = name;
  }
  const JSONValue* entry = (*json)["entrypoint"];
  if (entry && entry->stringValue() && *entry->stringValue() == "claude-desktop") {
    event.terminalBundleID = "com.anthropic.claudefordesktop";
  }
  event.pid = pid;
  // A missing "kind" was read as "interactive" above, so only a file that states another kind
  // marks its session as background.
  event.background = kind.find("interactive") == std::string::npos;
  event.date = loose::date(json, {"statusUpdatedAt", "updatedAt", "startedAt"}).value_or(now);
  return event;
}

}  // namespace ClaudeSessionFile

namespace CustomAgentFile {

// The agent's name comes from "agent", then "name", then the file's stem. It settles the vendor
// that the events and the limit reading share, so it must be known before either is built.
// `modified` stands in for missing session times.
std::optional<Contents> parse(std::string_view bytes, std::string_view fileName, Date modified) {
  auto json = object(bytes);
  if (!json) return std::nullopt;
  Contents contents;
  contents.agent =
      loose::string(json, {"agent"}).value_or(loose::string(json, {"name"}).value_or(""));
  if (contents.agent.empty()) contents.agent = std::string(fileStem(fileName));
  AgentVendor vendor = agentVendorFromLoose(contents.agent);

  if (const JSONValue* sessions = (*json)["sessions"]; sessions && sessions->arrayValue()) {
    for (const JSONValue& session : *sessions->arrayValue()) {
      // A session without an id or with an unknown state is skipped alone; the others in the list
      // are still read.
      auto id = loose::string(&session, {"id", "session_id"});
      if (!id) continue;
      std::string word =
          text::lowercased(loose::string(&session, {"state", "status"}).value_or(""));
      auto state = agentStateFromString(word);
      if (!state) continue;
      AgentEvent event;
      // The agent's name as prefix keeps equal ids of different agents apart: session "7" of agent
      // "mybot" becomes "mybot:7".
      event.sessionID = contents.agent + ":" + *id;
      event.event = "custom";
      event.vendor = vendor;
      event.source = AgentSource::custom;
      event.state = state;
      event.cwd = loose::string(&session, {"cwd"});
      event.title = loose::string(&session, {"title", "name"});
      event.message = loose::string(&session, {"detail", "message"});
      event.pid = fits32(loose::int64(&session, {"pid"}));
      event.date = loose::date(&session, {"updated", "updated_at"}).value_or(modified);
      contents.events.push_back(std::move(event));
    }
  }

  std::vector<LimitWindow> windows;
  if (const JSONValue* limits = (*json)["limits"]; limits && limits->arrayValue()) {
    for (const JSONValue& limit : *limits->arrayValue()) {
      auto used = loose::number(&limit, {"used_percent", "usedPercent"});
      if (!used) continue;
      // Any name containing "week" makes a weekly window; every other limit, including one without
      // a name, counts as a session window.
      std::string name = text::lowercased(loose::string(&limit, {"name", "kind"}).value_or(""));
      auto kind = name.find("week") != std::string::npos ? LimitWindow::Kind::weekly
                                                         : LimitWindow::Kind::session;
      // Percentages are held within 0 to 100, so 130 is stored as 100 and -5 as 0.
      windows.emplace_back(kind, std::clamp(*used, 0.0, 100.0),
                           loose::date(&limit, {"resets_at", "resetsAt"}), std::nullopt,
                           loose::string(&limit, {"label", "name"}));
    }
  }
  // With no readable limit `limits` stays empty, so a caller can tell that from a reading with
  // windows.
  if (!windows.empty()) {
    LimitReading reading;
    reading.vendor = vendor;
    reading.windows = std::move(windows);
    reading.observedAt = modified;
    reading.source = LimitReading::Source::custom;
    reading.label = contents.agent;
    contents.limits = std::move(reading);
  }
  return contents;
}

}  // namespace CustomAgentFile

}  // namespace kelvo
