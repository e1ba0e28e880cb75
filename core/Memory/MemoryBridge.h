// The memory as kelvo-mcp offers it to AI coding tools: the read-only engine behind the tool
// (`KelvoBridge::MemoryReader`) and the tool "search_memory" itself.
//
// The reader opens "memory.sqlite" read-only on first use, only when the file exists (it
// never creates one), and keeps the engine, whose store notices the desktop program's writes
// and whose vector cache follows them. The tool reads the bridge settings and the memory
// switch at every call, so turning either off takes effect at the next call. Handlers may run
// on many threads at once; the reader's lock covers only opening, keeping and dropping the
// engine. With `redact` on, the search finds and ranks items only by what the answer shows of
// them (`MemoryEngine::Showing`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AI/KelvoBridge.h"
#include "AI/MCPServer.h"
#include "Memory/MemoryEngine.h"

namespace kelvo::KelvoBridge {

class MemoryReader {
 public:
  // Passage vectors the engine holds for a search.
  static constexpr std::size_t maxVectors = 40'000;

  // `isOn` is the memory switch, called from any thread. Nothing is opened here.
  MemoryReader(std::string path, SwitchProvider isOn,
               std::chrono::milliseconds queryTime = MemoryStore::defaultQueryTime);
  MemoryReader(const MemoryReader&) = delete;
  MemoryReader& operator=(const MemoryReader&) = delete;

  const std::string& path() const { return path_; }
  // How long one call's search may take, from its request's arrival.
  std::chrono::milliseconds queryTime() const { return queryTime_; }
  // The memory switch as read now.
  MemorySwitch::Reading memorySwitch() const { return isOn_ ? isOn_() : MemorySwitch::Reading{}; }

  // The engine, opened on first use; nothing while there is no memory file or it cannot be
  // opened (tried again at the next call). Opening reads the stored vectors the first search
  // compares, within `budget` when one is given.
  std::shared_ptr<MemoryEngine> get(MemoryStore::ReadBudget* budget = nullptr);
  // Forgets the engine (the memory was turned off); the next `get` opens the file anew.
  void drop();

 private:
  const std::string path_;
  const SwitchProvider isOn_;
  const std::chrono::milliseconds queryTime_;
  std::mutex lock_;
  std::shared_ptr<MemoryEngine> engine_;
};

// The current time, for the tool's date words and recency.
using NowProvider = std::function<Date()>;

// A hit's score as the tool writes it: to two decimals, halves away from zero.
double roundedScore(double score);

// The room the user may still take on the file system holding a folder (`shownindex::userRoom`
// by default): an owner that cannot note its rest for room is told by it.
using RoomProvider = std::function<std::optional<std::uint64_t>(const std::string& folder)>;

MCPTool searchMemory(std::shared_ptr<MemoryReader> reader, ConfigProvider config,
                     NowProvider now = {}, RoomProvider room = {});

}  // namespace kelvo::KelvoBridge
