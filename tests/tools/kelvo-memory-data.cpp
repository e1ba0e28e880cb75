// kelvo-memory-data: fills a data folder's memory through the desktop program's engine
// (sync, embedBatch, addAnswer) and its default embedder, so that kelvo-mcp has a real memory
// to search.
//
//   kelvo-memory-data <data folder>                     the sample memory
//   kelvo-memory-data <data folder> capture <text>      the sample memory plus one more
//                                                       screenshot (id 900) with that text
//   kelvo-memory-data <data folder> --from-screenshots  the memory of the folder's own
//                                                       screenshot index (kelvo.sqlite) and,
//                                                       when there is one, its clipboard
//
// The sample holds screenshots (one with a spoken caption and one whose title, app and file
// name carry an e-mail address), clips, a colour clip (never remembered) and an answer longer
// than the memory tool's text cap. Every mode embeds until nothing is pending and prints one
// line, "memory: <items> items, model <model id>". Exit status 0 on success, 1 on error, 2 on
// bad usage.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "AI/KelvoBridgeTools.h"
#include "Memory/MemoryEngine.h"
#include "Platform/Files.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"

namespace {

using namespace kelvo;

constexpr Date kBase = 1'718'000'000;  // June 2024

ScreenshotRecord shot(std::int64_t id, std::string path, std::string ocr, Date at) {
  ScreenshotRecord r;
  r.id = id;
  r.path = std::move(path);
  r.ocrText = std::move(ocr);
  r.createdAt = at;
  r.app = "Preview";
  return r;
}

ClipRecord clip(std::int64_t id, ClipKind kind, std::string text, Date at) {
  ClipRecord c;
  c.id = id;
  c.kind = kind;
  c.title = text.substr(0, 40);
  c.plain = std::move(text);
  c.sourceApp = "Notes";
  c.createdAt = at;
  return c;
}

// Ends the run when a read of the memory was cut short or found the file damaged, in the words
// the read tools use for it: what such a read found (no item pending, a count) is not the file's.
void throwIfNotReadWhole(sqlite::Trouble trouble) {
  switch (trouble) {
    case sqlite::Trouble::none:
      return;
    case sqlite::Trouble::busy:
      throw std::runtime_error(std::string(KelvoBridge::busySentence));
    case sqlite::Trouble::damaged:
      throw std::runtime_error(std::string(KelvoBridge::damagedSentence));
    default:
      throw std::runtime_error("memory.sqlite could not be read");
  }
}

// Embeds until nothing is pending; an item the engine cannot store ends the run as an error,
// never as a memory that silently lacks it, and so does a read that could not tell what is
// pending.
void embedAll(MemoryEngine& engine) {
  sqlite::Trouble trouble = sqlite::Trouble::none;
  while (engine.embedBatch(64, &trouble) > 0) {
  }
  throwIfNotReadWhole(trouble);
  const std::int64_t pending = engine.pendingCount(&trouble);
  throwIfNotReadWhole(trouble);
  if (pending != 0) throw std::runtime_error("items were left unembedded");
  const std::int64_t items = engine.store().count(std::nullopt, &trouble);
  throwIfNotReadWhole(trouble);
  std::printf("memory: %lld items, model %s\n", static_cast<long long>(items),
              engine.embedder()->modelID().c_str());
}

// The folder's own captures: every screenshot of its index, and its clips when it has a
// clipboard (a sync without them would forget the memory's clips).
void fromScreenshots(const std::string& folder) {
  const std::string index = files::join(folder, "kelvo.sqlite");
  if (!files::exists(index)) throw std::runtime_error("no screenshot index at " + index);
  std::vector<ScreenshotRecord> shots;
  {
    ScreenshotStore store(index);
    shots = store.allRecords();
    // The reads never throw: a read cut short would sync as screenshots deleted.
    if (static_cast<std::int64_t>(shots.size()) != store.count()) {
      throw std::runtime_error("the screenshot index could not be read whole");
    }
  }
  std::vector<ClipRecord> clips;
  const std::string clipboard = files::join(folder, "clipboard.sqlite");
  if (files::exists(clipboard)) {
    ClipFilter all;
    all.limit = -1;
    clips = ClipStore(clipboard).clips(all);
  }
  auto store = std::make_shared<MemoryStore>(files::join(folder, "memory.sqlite"));
  MemoryEngine engine(store, MemoryEmbedder::make(std::nullopt), 40'000);
  // As the desktop program does after opening: the shown index brought up to date.
  store->upkeepAll();
  engine.sync(shots, clips, {}, {});
  embedAll(engine);
}

}  // namespace

int main(int argc, char** argv) {
  const bool fromIndex = argc == 3 && std::string(argv[2]) == "--from-screenshots";
  if (argc != 2 && !fromIndex && !(argc == 4 && std::string(argv[2]) == "capture")) {
    std::fputs("usage: kelvo-memory-data <data folder> [capture <text> | --from-screenshots]\n",
               stderr);
    return 2;
  }
  try {
    const std::string folder = argv[1];
    if (fromIndex) {
      fromScreenshots(folder);
      return 0;
    }
    std::vector<ScreenshotRecord> shots = {
        shot(1, folder + "/Shots/Invoice 2231.png", "Invoice 2231 plumber total 410 EUR", kBase),
        shot(2, folder + "/Shots/Boarding pass.png", "Boarding pass Lisbon gate 12", kBase + 600),
        shot(3, folder + "/Shots/Deploy log.png", "deploy failed: connection refused on port 5432",
             kBase + 1200),
    };
    shots[1].caption = "flight to Lisbon on Friday";
    ScreenshotRecord mail = shot(4, folder + "/Shots/Invoice from jane.doe@example.com.png",
                                 "invoice reminder from jane.doe@example.com", kBase + 1800);
    mail.title = "Invoice from jane.doe@example.com";
    mail.app = "Mail jane.doe@example.com";
    shots.push_back(mail);
    if (argc == 4) shots.push_back(shot(900, folder + "/Shots/Later.png", argv[3], kBase + 3600));
    const std::vector<ClipRecord> clips = {
        clip(11, ClipKind::text, "invoice number INV-2231 for the plumber", kBase + 300),
        clip(12, ClipKind::link, "https://example.org/lisbon-hotel", kBase + 900),
        clip(13, ClipKind::color, "#ff8800", kBase + 950),
    };
    auto store = std::make_shared<MemoryStore>(files::join(folder, "memory.sqlite"));
    MemoryEngine engine(store, MemoryEmbedder::make(std::nullopt), 40'000);
    store->upkeepAll();
    engine.sync(shots, clips, {}, {});
    engine.addAnswer("How do I read the invoice totals?", "Invoices",
                     "Open the invoice and look at the total line. " + std::string(2500, 'x'),
                     kBase + 2400, std::nullopt);
    embedAll(engine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-memory-data: %s\n", e.what());
    return 1;
  }
  return 0;
}
