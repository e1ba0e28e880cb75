#include "AI/Usage/LogFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "AI/Usage/CodexLog.h"
#include "AI/Usage/CopilotLog.h"
#include "AI/Usage/UsageParsers.h"
#include "Platform/Concurrency.h"
#include "Platform/FileReader.h"
#include "Platform/Hash.h"

namespace kelvo {

namespace {

constexpr Date yearOneStart = -62'135'596'800;  // 0001-01-01T00:00:00Z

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
  // The lines of one streamed response follow each other with one key; the run is kept as
  // one record at its place, the one a scan would keep of them (the largest output, of
  // equals the later), so the scan's choice comes out the same at a fraction of the records.
  if (!state.usage.empty() && state.usage.back().key == parsed->key) {
    UsageEntry& kept = state.usage.back().entry;
    if (parsed->entry.output >= kept.output) kept = std::move(parsed->entry);
    return;
  }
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
      state.health.noteData(record->usage.empty() ? yearOneStart : record->usage.front().date);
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
  if (turnStarted.value_or(yearOneStart) > turnEnded.value_or(yearOneStart)) {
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

namespace {

std::uint64_t freshStamp() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

void startOver(FileState& state, AgentVendor vendor, const std::string& path) {
  state = FileState(vendor, path);
  state.stamp = freshStamp();
}

// Brings one state up to date. Touches nothing but `state` and `buffer`, so distinct states
// may be read at the same time, each with a buffer of its own.
void readState(FileState& state, const std::string& path, AgentVendor vendor, Date clock,
               const std::optional<files::FileStat>& known, std::string& buffer) {
  auto info = known ? known : files::stat(path);
  std::uint64_t size = info ? info->size : 0;
  Date modified = info ? info->modified : yearOneStart;
  std::uint64_t device = info ? info->device : 0;
  std::uint64_t inode = info ? info->inode : 0;
  if (device != state.device || inode != state.inode ||
      static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)) < state.offset) {
    startOver(state, vendor, path);
  }
  bool changed = size != state.size || modified != state.modified;
  state.device = device;
  state.inode = inode;
  state.modified = modified;
  state.health.lastRead = clock;
  // An unchanged file costs the one stat above.
  if (!changed) return;

  auto file = files::ReadOnlyFile::open(path);
  if (!file) return;
  state.stamp = freshStamp();
  // The same number may now name a new file: its head tells.
  if (state.headLength > 0) {
    auto head = file->readAt(0, state.headLength);
    if (!head || head->size() != state.headLength || hash::fnv1a64(*head) != state.headHash) {
      startOver(state, vendor, path);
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
  if (state.offset < 0 || static_cast<std::uint64_t>(state.offset) >= size) return;

  // One buffer for the whole read: the bytes of a line cut by the end of a chunk move to its
  // front, and the next chunk is read in behind them.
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
}

// Whether reading `state` may take more than its one stat: new, grown, shrunk or touched.
bool mayRead(const FileState& state, const std::optional<files::FileStat>& known) {
  return !known || known->size != state.size || known->modified != state.modified ||
         known->device != state.device || known->inode != state.inode;
}

}  // namespace

FileState& LogFiles::stateFor(const std::string& path, AgentVendor vendor) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    found = files_.emplace(path, FileState(vendor, path)).first;
    found->second.stamp = freshStamp();
  }
  return found->second;
}

const FileState& LogFiles::read(const std::string& path, AgentVendor vendor, Date clock,
                                const std::optional<files::FileStat>& known) {
  FileState& state = stateFor(path, vendor);
  readState(state, path, vendor, clock, known, buffer_);
  return state;
}

std::vector<const FileState*> LogFiles::readAll(const std::vector<ReadRequest>& requests,
                                                Date clock, std::size_t threads) {
  std::vector<FileState*> states;
  states.reserve(requests.size());
  std::size_t toRead = 0;
  std::uint64_t bytes = 0;
  for (const ReadRequest& request : requests) {
    states.push_back(&stateFor(request.path, request.vendor));
    if (mayRead(*states.back(), request.known)) {
      ++toRead;
      std::uint64_t size = request.known ? request.known->size : 0;
      bytes += size > states.back()->size ? size - states.back()->size : size;
    }
  }
  auto readOne = [&](std::size_t i, std::string& buffer) {
    const ReadRequest& request = requests[i];
    readState(*states[i], request.path, request.vendor, clock, request.known, buffer);
  };
  threads = std::min(threads, toRead);
  // A path asked for twice is read twice, one read after the other.
  std::vector<FileState*> sorted(states);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) threads = 1;
  // Threads pay off only for a read of some size; a rescan that finds little new reads here.
  if (threads < 2 || bytes < parallelBytes) {
    for (std::size_t i = 0; i < requests.size(); ++i) readOne(i, buffer_);
  } else {
    // The files are handed out one at a time, so a thread that drew small files takes more.
    // Each file's state is read by one thread alone, and the results are taken in afterwards
    // in the order of the requests, so the outcome is that of reading them one by one.
    std::atomic<std::size_t> next{0};
    auto work = [&](std::string& buffer) {
      for (std::size_t i = next++; i < requests.size(); i = next++) readOne(i, buffer);
    };
    std::vector<std::string> buffers(threads - 1);
    std::vector<std::thread> helpers;
    for (std::string& buffer : buffers) {
      // A thread that cannot be made leaves its share to the others and to this one.
      if (auto thread = systemThreads()([&work, &buffer] { work(buffer); })) {
        helpers.push_back(std::move(*thread));
      }
    }
    work(buffer_);
    for (std::thread& helper : helpers) helper.join();
  }
  return {states.begin(), states.end()};
}

std::size_t LogFiles::defaultThreads() {
  std::size_t hardware = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hardware, 1, maxThreads);
}

}  // namespace kelvo
