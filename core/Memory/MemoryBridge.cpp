#include "Memory/MemoryBridge.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "AI/ShownText.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/SentenceEncoder.h"
#include "Platform/Calendar.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo::KelvoBridge {
namespace {

constexpr std::size_t kTextCharacters = 2000;
constexpr std::int64_t kDefaultLimit = 8;
constexpr std::int64_t kMostResults = 30;

constexpr const char* kMemoryOff = "Memory is turned off in Kelvo (Settings → Clipboard → Memory).";
constexpr const char* kKindsOff = "Those kinds are turned off in Kelvo → Settings → AI.";
constexpr const char* kNoQuery = "Give a `query`.";
constexpr const char* kEmpty = "Kelvo's memory is empty.";

JSONValue schema() {
  JSONValue::Array kinds;
  for (MemoryKind kind : allMemoryKinds) kinds.emplace_back(std::string(toString(kind)));
  return JSONValue::object({
      {"type", "object"},
      {"properties",
       JSONValue::object({
           {"query",
            JSONValue::object({{"type", "string"},
                               {"description", "What to find, the way the user remembers it."}})},
           {"kinds",
            JSONValue::object(
                {{"type", "array"},
                 {"items", JSONValue::object({{"type", "string"}, {"enum", std::move(kinds)}})},
                 {"description", "Only these kinds. Default: all the user allows."}})},
           {"limit", JSONValue::object({{"type", "integer"},
                                        {"minimum", 1},
                                        {"maximum", kMostResults},
                                        {"default", kDefaultLimit}})},
       })},
      {"required", JSONValue::array({"query"})},
      {"additionalProperties", false},
  });
}

// The refusal of a `kinds` that narrows nothing the caller could rely on: one that is not a
// list, is empty or names no known kind. Absent or null, it is no filter.
std::optional<MCPToolResult> unreadableKinds(const JSONValue& args) {
  const JSONValue* kinds = args["kinds"];
  if (kinds == nullptr || kinds->isNull()) return std::nullopt;
  if (const auto* list = kinds->arrayValue()) {
    for (const auto& element : *list) {
      const auto* raw = element.stringValue();
      if (raw != nullptr && memoryKindFromString(*raw)) return std::nullopt;
    }
  }
  std::string known;
  for (MemoryKind kind : allMemoryKinds) {
    known += (known.empty() ? "" : ", ") + std::string(toString(kind));
  }
  return MCPToolResult::error("Couldn't read `kinds`. Use a list of: " + known + ".");
}

// The kinds the settings allow, narrowed to those the call names (when it names any).
std::set<MemoryKind> allowedKinds(const BridgeConfig& settings, const JSONValue& args) {
  std::set<MemoryKind> allowed(allMemoryKinds.begin(), allMemoryKinds.end());
  if (!settings.screenshots) {
    allowed.erase(MemoryKind::screenshot);
    allowed.erase(MemoryKind::voiceNote);
  }
  if (!settings.clipboard) {
    allowed.erase(MemoryKind::clip);
    allowed.erase(MemoryKind::answer);
  }
  std::set<MemoryKind> named;
  if (const JSONValue* kinds = args["kinds"]) {
    if (const auto* list = kinds->arrayValue()) {
      for (const auto& element : *list) {
        if (const auto* raw = element.stringValue()) {
          if (auto kind = memoryKindFromString(*raw)) named.insert(*kind);
        }
      }
    }
  }
  if (named.empty()) return allowed;
  std::set<MemoryKind> out;
  for (MemoryKind kind : allowed) {
    if (named.contains(kind)) out.insert(kind);
  }
  return out;
}

JSONValue hitObject(const MemoryHit& hit, bool redact) {
  const MemoryItem& item = hit.item;
  JSONValue::Object o;
  o["kind"] = std::string(toString(item.kind));
  o["title"] = outgoing(item.title, redact);
  o["snippet"] = outgoing(hit.snippet, redact);
  o["when"] = isoDate(item.createdAt);
  o["score"] = roundedScore(hit.score);
  JSONValue::Array why;
  for (const auto& reason : hit.reasons) why.emplace_back(reason.label());
  o["why"] = std::move(why);
  if (item.kind == MemoryKind::answer || item.kind == MemoryKind::voiceNote) {
    o["text"] = outgoing(item.body, redact, kTextCharacters);
  }
  // The app and the path leave the machine like any other text of the item.
  if (item.app) o["app"] = outgoing(*item.app, redact);
  if (item.path) o["path"] = outgoingPath(*item.path, redact);
  if (item.sourceID > 0) o["id"] = item.sourceID;
  return JSONValue(std::move(o));
}

}  // namespace

double roundedScore(double score) {
  if (!std::isfinite(score)) return 0;
  return std::round(score * 100) / 100;
}

MemoryReader::MemoryReader(std::string path, SwitchProvider isOn,
                           std::chrono::milliseconds queryTime)
    : path_(std::move(path)), isOn_(std::move(isOn)), queryTime_(queryTime) {}

std::shared_ptr<MemoryEngine> MemoryReader::get(MemoryStore::ReadBudget* budget) {
  std::lock_guard guard(lock_);
  if (engine_) return engine_;
  // Nothing is created; the budget learns whether the file is missing or cannot be read now.
  auto unopened = [&] {
    if (budget != nullptr) budget->note(MemoryStore::diagnoseUnopened(path_));
    return nullptr;
  };
  if (!sqlite::fileIdentity(path_)) return unopened();
  std::shared_ptr<MemoryStore> store;
  try {
    store = MemoryStore::openReadOnly(path_, queryTime_);
  } catch (const StoreError&) {
    return unopened();
  }
  // Loading the sentence encoder checks the digest of its whole weight file; the vectors of its
  // model, which the first search compares, are read from the store meanwhile. When the
  // encoder does not load, they are of no use and the search reads those of the embedder it
  // gets instead.
  std::shared_ptr<MemoryEmbedder> embedder;
  std::optional<MemoryEngine::LoadedVectors> loaded;
  {
    std::optional<std::jthread> loading;  // joined when this block ends, however it ends
    try {
      loading.emplace([&embedder] {
        try {
          embedder = MemoryEmbedder::make(std::nullopt);
        } catch (...) {
          // Left empty: made again below, where what it throws reaches the caller.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the embedder is made below, after the vectors.
    }
    loaded = MemoryEngine::loadVectors(*store, std::string(SentenceEncoderEmbedder::modelName),
                                       SentenceEncoderEmbedder::dimension, maxVectors, budget);
  }
  if (!embedder) embedder = MemoryEmbedder::make(std::nullopt);
  engine_ = std::make_shared<MemoryEngine>(std::move(store), std::move(embedder), maxVectors,
                                           std::move(loaded));
  return engine_;
}

void MemoryReader::drop() {
  std::lock_guard guard(lock_);
  engine_.reset();
}

MCPTool searchMemory(std::shared_ptr<MemoryReader> reader, ConfigProvider config, NowProvider now,
                     RoomProvider room) {
  if (!room) room = &shownindex::userRoom;
  if (!now) now = systemNow;
  MCPTool tool;
  tool.name = "search_memory";
  tool.title = "Search memory";
  tool.description =
      "Search what the user captured on purpose, by meaning as well as words: screenshots (the "
      "text inside them and their names), copies, Claude answers from Kelvo's command bar, and "
      "spoken screenshot captions. Understands dates in the query (\"that Ledgerly error on "
      "Tuesday\", \"receipt from last week\"). Best match first; prefer this over "
      "search_screenshots when the user describes something loosely.";
  tool.inputSchema = schema();
  tool.readOnly = true;
  tool.lane = "memory.sqlite";
  tool.setTimedHandler([reader, config, now, room](
                           const JSONValue& args,
                           MCPTool::Clock::time_point received) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(BridgeError::notRunningSentence);
    // A switch that cannot be read may be off: it is never taken for on.
    const MemorySwitch::Reading memory = reader->memorySwitch();
    if (memory.unreadable || !memory.on) {
      reader->drop();
      return MCPToolResult::error(memory.unreadable
                                      ? MemorySwitch::unreadableSentence(*memory.unreadable)
                                      : std::string(kMemoryOff));
    }
    if (auto error = unreadableKinds(args)) return *error;
    const std::set<MemoryKind> kinds = allowedKinds(settings, args);
    if (kinds.empty()) return MCPToolResult::error(kKindsOff);
    std::string query;
    if (const JSONValue* q = args["query"]) {
      if (const auto* s = q->stringValue()) query = *s;
    }
    if (text::trimWhitespace(query).empty()) return MCPToolResult::error(kNoQuery);
    // One deadline for the whole search, counted from the request's arrival: every read and
    // every wait for the store covers it, the first opening's included.
    MemoryStore::ReadBudget budget{received + reader->queryTime()};
    auto engine = reader->get(&budget);
    if (!engine) {
      if (budget.unreadable) return MCPToolResult::error(cannotReadNowSentence(budget.cause));
      return MCPToolResult::error(kEmpty);  // no file: nothing there yet
    }
    // A connection that shares the file with the desktop program is looked over as the answer ends.
    struct Answered {
      MemoryStore& store;
      ~Answered() { store.answered(); }
    } answered{engine->store()};
    std::int64_t limit = kDefaultLimit;
    if (const JSONValue* l = args["limit"]) limit = l->intValue().value_or(kDefaultLimit);
    limit = std::clamp<std::int64_t>(limit, 1, kMostResults);

    // With redaction on, the search finds and ranks items only by what the answer shows of
    // them: nothing the redactor hides can decide whether or where an item comes back.
    MemoryEngine::Showing redacted{[](std::string_view text) {
      shown::Text out = shown::of(text, true);
      return MemoryEngine::Showing::Shown{std::move(out.text), std::move(out.hidden)};
    }};
    const auto hits =
        engine->search(query, now(), std::nullopt, kinds, static_cast<std::size_t>(limit),
                       calendar::Calendar(calendar::userTimeZone(), 1, 1), &budget,
                       settings.redact ? &redacted : nullptr);
    const std::string file = files::lastPathComponent(reader->path());
    if (hits.empty() && budget.empty && !budget.cutShort()) return MCPToolResult::error(kEmpty);
    if (hits.empty() && budget.foreign) return MCPToolResult::error(notKelvosSentence(file));
    if (hits.empty() && budget.layout) return MCPToolResult::error(unknownLayoutSentence(file));
    if (budget.unindexed && budget.newer) {
      return MCPToolResult::error(std::string(newerIndexSentence));
    }
    // The store tells whether Kelvo is making the index again right now, and how far it got.
    if (budget.unindexed) {
      const auto update = shownindex::updateUnderWay(
          engine->store().upkeepRecord(&budget), now(), shownindex::ownerRuns,
          [&] { return shownindex::belowAnyStep(room(files::parentPath(reader->path()))); },
          [&] { return engine->store().heldByUsersProcess(&budget); });
      return MCPToolResult::error(update ? unindexedAnswer(update->percent, update->restsForRoom)
                                         : unindexedAnswer(std::nullopt));
    }
    if (hits.empty() && budget.busy) return MCPToolResult::error(std::string(busySentence));
    if (hits.empty() && budget.failed) {
      return MCPToolResult::error(std::string(damagedSentence));
    }
    if (hits.empty() && budget.unreadable) {
      return MCPToolResult::error(cannotReadNowSentence(budget.cause));
    }
    JSONValue::Array results;
    for (const auto& hit : hits) results.push_back(hitObject(hit, settings.redact));
    JSONValue::Object document;
    document["count"] = results.size();
    document["results"] = std::move(results);
    document["redacted"] = settings.redact;
    // Hits that may be missing some: a read cut short, or items not yet compared by meaning
    // (which may leave none found by words alone).
    if ((budget.cutShort() && !hits.empty()) || budget.awaitingVectors) {
      document["partial"] = true;
    }
    return MCPToolResult::json(JSONValue(std::move(document)));
  });
  return tool;
}

}  // namespace kelvo::KelvoBridge
