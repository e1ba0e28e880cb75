#include "AI/Usage/LogFiles.h"

#include <algorithm>

#include "AI/Usage/CodexLog.h"
#include "AI/Usage/CopilotLog.h"
#include "AI/Usage/UsageParsers.h"
#include "Platform/FileReader.h"
#include "Platform/Hash.h"

namespace kelvo {

namespace {

constexpr Date distantPast = -62'135'596'800;  // 0001-01-01T00:00:00Z

void raise(std::optional<Date>& field, Date date) {
  if (!field || date > *field) field = date;
}

std::string_view lineMarker(AgentVendor vendor) {
  switch (vendor) {
    case AgentVendor::claudeCode:
      return "\"assistant\"";
    case AgentVendor::codex:
      return "\"type\"";
    default:
      return {};
  }
}

std::string folderName(const std::string& path) {
  std::string_view p = path;
  auto slash = p.rfind('/');
  if (slash == p.npos) return {};
  p = p.substr(0, slash);
  slash = p.rfind('/');
  return std::string(slash == p.npos ? p : p.substr(slash + 1));
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void consumeClaude(FileState& state, std::string_view line) {
  if (line.find(R"("type":"assistant")") == line.npos &&
      line.find(R"("type": "assistant")") == line.npos) {
    return;
  }
  ++state.health.seen;
  auto parsed = ClaudeUsageParser::parse(line);
  if (!parsed) return;
  ++state.health.understood;
  state.health.noteData(parsed->entry.date);
  state.usage.push_back({std::move(parsed->key), std::move(parsed->entry)});
}

void consumeCodex(FileState& state, std::string_view line, Date now) {
  if (line.find("\"type\"") == line.npos) return;
  ++state.health.seen;
  auto records = CodexLog::parse(line, state.model, now);
  if (!records) return;
  ++state.health.understood;
  for (CodexRecord& record : *records) {
    using Kind = CodexRecord::Kind;
    if (record.kind == Kind::meta) {
      if (!record.text.empty()) state.sessionID = record.text;
      if (record.cwd) state.cwd = record.cwd;
      state.subagent = record.subagent;
      state.replayingHistory = record.replaysHistory;
      continue;
    }
    // A fork or sub-agent begins with its parent's rows; its own work starts with its first
    // turn context or task start. Until then rows only tell the cumulative total.
    if (state.replayingHistory) {
      bool ownTurn = record.kind == Kind::model || record.kind == Kind::cwd ||
                     (record.kind == Kind::turnStarted && record.text == "task_started");
      if (!ownTurn) {
        if (record.kind == Kind::usage && record.totalUsage) state.codexTotal = record.totalUsage;
        continue;
      }
      state.replayingHistory = false;
    }
    switch (record.kind) {
      case Kind::meta:
        break;
      case Kind::model:
        state.model = record.text;
        break;
      case Kind::cwd:
        state.cwd = record.text;
        break;
      case Kind::turnStarted:
        state.turnStarted = record.date;
        state.lastEvent = record.date;
        break;
      case Kind::turnEnded:
        state.turnEnded = record.date;
        state.lastEvent = record.date;
        break;
      case Kind::usage: {
        // Codex writes the same token_count row again when nothing new was spent; its
        // unchanged cumulative total gives the repeat away.
        if (record.totalUsage) {
          if (state.codexTotal == record.totalUsage) break;
          state.codexTotal = record.totalUsage;
        }
        ++state.codexCounter;
        const UsageEntry& entry = *record.usage;
        raise(state.lastEvent, entry.date);
        state.health.noteData(entry.date);
        state.usage.push_back({state.path + "#" + std::to_string(state.codexCounter), entry});
        break;
      }
      case Kind::limits:
        state.limits.push_back(std::move(*record.limits));
        break;
    }
  }
}

void consumeCopilot(FileState& state, std::string_view line, Date now) {
  ++state.health.seen;
  auto record = CopilotLog::parse(line, now);
  if (!record) return;
  ++state.health.understood;
  if (!state.sessionID) state.sessionID = folderName(state.path);
  using Kind = CopilotRecord::Kind;
  switch (record->kind) {
    case Kind::started:
      if (record->cwd) state.cwd = record->cwd;
      // A resumed session is live again.
      state.ended = false;
      break;
    case Kind::turnStarted:
      state.turnStarted = record->date;
      state.lastEvent = record->date;
      state.ended = false;
      break;
    case Kind::turnEnded:
      state.turnEnded = record->date;
      state.lastEvent = record->date;
      break;
    case Kind::ended:
      state.ended = true;
      state.lastEvent = record->date;
      break;
    case Kind::usage: {
      state.ended = true;
      // A resumed session shuts down again with its own figures; each shutdown gets its
      // own keys so that one does not hide the next.
      ++state.copilotShutdowns;
      std::string stem = state.path + "#shutdown";
      if (state.copilotShutdowns >= 2) stem += std::to_string(state.copilotShutdowns) + ".";
      for (std::size_t i = 0; i < record->usage.size(); ++i) {
        state.usage.push_back({stem + std::to_string(i), record->usage[i]});
      }
      state.health.noteData(record->usage.empty() ? distantPast : record->usage.front().date);
      break;
    }
  }
}

void handleLine(FileState& state, std::string_view piece, bool markerTest, Date now) {
  if (piece.empty() || piece.size() >= FileState::longestLine) return;
  std::string_view marker = lineMarker(state.vendor);
  if (markerTest && !marker.empty() && piece.find(marker) == piece.npos) return;
  // Ill-formed UTF-8 needs no pass of its own: the JSON parser repairs every text it reads.
  state.consume(piece, now);
}

}  // namespace

void FileState::consume(std::string_view line, Date now) {
  switch (vendor) {
    case AgentVendor::claudeCode:
      consumeClaude(*this, line);
      break;
    case AgentVendor::codex:
      consumeCodex(*this, line, now);
      break;
    case AgentVendor::copilot:
      consumeCopilot(*this, line, now);
      break;
    default:
      break;
  }
}

std::optional<AgentEvent> FileState::activityEvent(Date now) const {
  if ((vendor != AgentVendor::codex && vendor != AgentVendor::copilot) || subagent || !lastEvent) {
    return std::nullopt;
  }
  AgentEvent event;
  event.sessionID = std::string(toString(vendor)) + ":" + (sessionID ? *sessionID : fileName(path));
  event.vendor = vendor;
  event.source = AgentSource::log;
  if (ended) {
    event.event = "end";
    event.date = *lastEvent;
    return event;
  }
  event.event = "log";
  event.cwd = cwd;
  if (turnStarted.value_or(distantPast) > turnEnded.value_or(distantPast)) {
    event.state = AgentState::working;
    event.date = std::max(modified, *lastEvent);
    return event;
  }
  if (now - *lastEvent < recentActivity) {
    event.state = AgentState::done;
    event.date = *lastEvent;
    return event;
  }
  return std::nullopt;
}

const FileState& LogFiles::read(const std::string& path, AgentVendor vendor, Date clock,
                                const std::optional<files::FileStat>& known) {
  auto found = files_.find(path);
  if (found == files_.end()) found = files_.emplace(path, FileState(vendor, path)).first;
  FileState& state = found->second;

  auto info = known ? known : files::stat(path);
  std::uint64_t size = info ? info->size : 0;
  Date modified = info ? info->modified : distantPast;
  std::uint64_t device = info ? info->device : 0;
  std::uint64_t inode = info ? info->inode : 0;
  if (device != state.device || inode != state.inode ||
      static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)) < state.offset) {
    state = FileState(vendor, path);
  }
  bool changed = size != state.size || modified != state.modified;
  state.device = device;
  state.inode = inode;
  state.modified = modified;
  state.health.lastRead = clock;
  // An unchanged file costs the one stat above.
  if (!changed) return state;

  auto file = files::ReadOnlyFile::open(path);
  if (!file) return state;
  // The same number may now name a new file: its head tells.
  if (state.headLength > 0) {
    auto head = file->readAt(0, state.headLength);
    if (!head || head->size() != state.headLength || hash::fnv1a64(*head) != state.headHash) {
      state = FileState(vendor, path);
      state.device = device;
      state.inode = inode;
      state.modified = modified;
      state.health.lastRead = clock;
    }
  }
  state.size = size;
  if (state.headLength < FileState::headBytes) {
    if (auto head = file->readAt(0, FileState::headBytes)) {
      state.headLength = head->size();
      state.headHash = hash::fnv1a64(*head);
    }
  }
  if (state.offset < 0 || static_cast<std::uint64_t>(state.offset) >= size) return state;

  std::string carry;
  std::int64_t start = state.offset;
  std::int64_t bytesRead = 0;
  while (true) {
    auto chunk = file->readAt(static_cast<std::uint64_t>(start + bytesRead), FileState::readChunk);
    if (!chunk || chunk->empty()) break;
    bytesRead += static_cast<std::int64_t>(chunk->size());
    std::string_view data = *chunk;
    if (state.skippingLine) {
      // The rest of a line too long to keep: its bytes up to the next line feed are no
      // line of their own.
      auto feed = data.find('\n');
      if (feed == std::string_view::npos) continue;
      data.remove_prefix(feed + 1);
      state.skippingLine = false;
    }
    carry += data;
    auto lastFeed = carry.rfind('\n');
    if (lastFeed != std::string::npos) {
      std::string_view complete(carry.data(), lastFeed);
      std::size_t from = 0;
      while (from <= complete.size()) {
        auto feed = complete.find('\n', from);
        if (feed == std::string_view::npos) feed = complete.size();
        handleLine(state, complete.substr(from, feed - from), true, clock);
        from = feed + 1;
      }
      carry.erase(0, lastFeed + 1);
    }
    if (carry.size() > FileState::longestLine) {
      carry.clear();
      carry.shrink_to_fit();
      state.skippingLine = true;
    }
  }
  if (!carry.empty() && carry.size() < FileState::longestLine && JSONValue::parse(carry)) {
    handleLine(state, carry, false, clock);
    carry.clear();
  }
  state.offset =
      std::max<std::int64_t>(0, start + bytesRead - static_cast<std::int64_t>(carry.size()));
  return state;
}

}  // namespace kelvo
