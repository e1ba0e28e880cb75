#include "AI/Usage/LogFiles.h"

#include <algorithm>
#include <cstring>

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

// Whether `needle` occurs in `text`; the C library's search skips ahead where a plain
// first-byte search would stop at every quote of a JSON line.
bool contains(std::string_view text, std::string_view needle) {
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::string_view lineMarker(AgentVendor vendor) {
  switch (vendor) {
    case AgentVendor::claudeCode:
      return {};  // the reader's own test of the type member comes first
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
  if (!contains(line, R"("type":"assistant")") && !contains(line, R"("type": "assistant")")) {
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
  if (markerTest && !marker.empty() && !contains(piece, marker)) return;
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

  // One buffer for the whole read: the bytes of a line cut by the end of a chunk move to its
  // front, and the next chunk is read in behind them.
  std::string& buffer = buffer_;
  if (buffer.size() < 2 * FileState::readChunk) buffer.resize(2 * FileState::readChunk);
  std::size_t carry = 0;  // bytes of an unfinished line at the front of `buffer`
  const std::int64_t start = state.offset;
  std::int64_t bytesRead = 0;
  while (true) {
    if (buffer.size() < carry + FileState::readChunk) buffer.resize(carry + FileState::readChunk);
    auto got = file->readInto(static_cast<std::uint64_t>(start + bytesRead), buffer.data() + carry,
                              FileState::readChunk);
    if (!got || *got == 0) break;
    bytesRead += static_cast<std::int64_t>(*got);
    std::string_view data(buffer.data() + carry, *got);
    if (state.skippingLine) {
      // The rest of a line too long to keep: its bytes up to the next line feed are no
      // line of their own.
      auto feed = data.find('\n');
      if (feed == std::string_view::npos) continue;
      data.remove_prefix(feed + 1);
      state.skippingLine = false;
    }
    // From here the pending text is the carried bytes and `data`; make them adjacent.
    if (data.data() != buffer.data() + carry) {
      std::memmove(buffer.data() + carry, data.data(), data.size());
    }
    std::string_view pending(buffer.data(), carry + data.size());
    auto lastFeed = pending.rfind('\n');
    if (lastFeed != std::string_view::npos) {
      std::size_t from = 0;
      while (from <= lastFeed) {
        auto feed = pending.find('\n', from);
        handleLine(state, pending.substr(from, feed - from), true, clock);
        from = feed + 1;
      }
      carry = pending.size() - (lastFeed + 1);
      std::memmove(buffer.data(), buffer.data() + lastFeed + 1, carry);
    } else {
      carry = pending.size();
    }
    if (carry > FileState::longestLine) {
      carry = 0;
      state.skippingLine = true;
    }
  }
  if (carry > 0 && carry < FileState::longestLine) {
    std::string_view last(buffer.data(), carry);
    if (JSONValue::parse(last)) {
      handleLine(state, last, false, clock);
      carry = 0;
    }
  }
  if (buffer.size() > 2 * FileState::readChunk) {
    // A long line grew the buffer; it is not kept at that size.
    std::string().swap(buffer);
  }
  state.offset = std::max<std::int64_t>(0, start + bytesRead - static_cast<std::int64_t>(carry));
  return state;
}

}  // namespace kelvo
